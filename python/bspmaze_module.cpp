// The Python module bspmaze: scenes read as the viewers read them, trees
// built through the one pipeline with the inspector's settings and
// figures, and the tree's queries (cells, point location, rays) as numpy
// arrays. Long work runs without the interpreter lock and listens for
// Ctrl+C through the pipeline's observer.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bsp/bsp_tree.h"
#include "bsp/convex_cell.h"
#include "bsp/worker_pool.h"
#include "explore/tree_worth.h"
#include "harvest/texture.h"
#include "io/atomic_file.h"
#include "io/scene_export.h"
#include "pipeline/pipeline.h"
#include "pipeline/scene_assembly.h"
#include "tools/inspect/inspect_run.h"
#include "tools/inspect/options.h"
#include "tools/inspect/report.h"
#include "tools/inspect/tree_dot.h"
#include "tools/inspect/tree_stats.h"

namespace py = pybind11;

namespace {

// Serves as the start value of empty bounding boxes and nearest distances, and as the t_hit of a
// ray that misses.
constexpr double INF = std::numeric_limits<double>::infinity();

// The exception of a scene that cannot be read (its one-line reason).
py::object& readError() {
  // Empty until module initialisation assigns the ReadError type, so raiseReadError is only
  // meaningful after the module has loaded.
  static py::object error;
  return error;
}

[[noreturn]] void raiseReadError(const std::string& reason) {
  // The Python error is set on the ReadError type first; error_already_set then carries that
  // pending exception through pybind11 back to the caller unchanged.
  PyErr_SetString(readError().ptr(), reason.c_str());
  throw py::error_already_set();
}

// The reader program: $BSPMAZE_READER (an absolute path), else the one
// installed under this module's prefix (PREFIX/lib/python3/dist-packages
// -> PREFIX/libexec/bspmaze), or the build tree's (build/python ->
// build/bin), else the pipeline's own choice. Never one found through the
// working directory.
std::string readerProgram() {
  // Only an absolute value is honoured; a relative one is ignored, so the working directory never
  // chooses the reader.
  if (const char* env = std::getenv("BSPMAZE_READER"); env && *env == '/') return env;
  Dl_info info;
  // dladdr on a function of this module yields the path of the shared object the module was loaded
  // from.
  if (dladdr(reinterpret_cast<void*>(&readerProgram), &info) && info.dli_fname) {
    std::string dir = info.dli_fname;
    // The first pass strips the file name, and each later pass climbs one more directory. For
    // /p/lib/python3/dist-packages/bspmaze.so the fourth pass reaches /p, the prefix. For
    // build/python/bspmaze.so the second pass reaches build, where bin/bspmaze-reader is found.
    for (int up = 0; up < 4; ++up) {
      const size_t slash = dir.find_last_of('/');
      if (slash == std::string::npos) break;
      dir = dir.substr(0, slash);
      for (const char* place : {"/" BSPMAZE_READER_INSTALL_DIR "/bspmaze-reader", "/bin/bspmaze-reader"}) {
        const std::string candidate = dir + place;
        // A candidate is taken only if it exists and is executable by this process.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
      }
    }
  }
  // parseSettings stores this empty path as the reader program when no candidate was found.
  return std::string();
}

// Builds and emissions draw from the C library's one rand() sequence,
// seeded by each build: two at a time from two Python threads would mix
// their sequences, so they take turns (the lock is taken with the
// interpreter lock let go).
std::mutex& pipelineTurn() {
  // A function-local static, created on first use, so every build and export in the process shares
  // this one mutex.
  static std::mutex turn;
  return turn;
}

// Hears the pipeline while the interpreter lock is let go: every few
// milliseconds it takes the lock back for a moment to run the signal
// handlers, and a KeyboardInterrupt (or any other exception they raise)
// abandons the run.
class InterruptWatch : public PipelineObserver {
 public:
  void check() {
    const auto now = std::chrono::steady_clock::now();
    // Runs at most every 10 ms, because taking the interpreter lock on every callback would slow
    // long builds down.
    if (now - last_ < std::chrono::milliseconds(10)) return;
    last_ = now;
    py::gil_scoped_acquire hold;
    // A nonzero result means a signal handler raised; throwing unwinds out of the pipeline, and
    // the Python exception stays pending for the caller.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  // All three observer hooks go through the same throttled check, so waiting, building and other
  // work can all be interrupted.
  void waiting() override { check(); }
  void nodeBuilt(const BspTree&, const BuildProgress&) override { check(); }
  void working() override { check(); }

 private:
  std::chrono::steady_clock::time_point last_{};
};

// The command line the inspector would get for these keyword values, so
// that the settings, their checks and their messages are the inspector's.
std::vector<std::string> optionArgs(const py::dict& values) {
  // Maps each Python keyword to the inspector option it stands for. A keyword that is not listed,
  // other than sah_stop, raises TypeError just as an unknown Python keyword would.
  static const std::map<std::string, std::string> names = {
      {"strategy", "--strategy"},
      {"max_depth", "--max-depth"},
      {"min_split", "--min-split-vertices"},
      {"candidates", "--candidates"},
      {"seed", "--seed"},
      {"balance_weight", "--balance-weight"},
      {"cut_weight", "--cut-weight"},
      {"sah_traversal_cost", "--sah-traversal-cost"},
      {"sah_intersection_cost", "--sah-intersection-cost"},
      {"config", "--config"},
      {"texture", "--texture"},
      {"up", "--up"},
      {"read_time_limit", "--read-time-limit"},
      {"read_memory_limit", "--read-memory-limit"},
  };
  std::vector<std::string> args;
  for (const auto& item : values) {
    const std::string key = py::str(item.first);
    py::handle value = item.second;
    // None means the keyword was not given, so no argument is produced and the inspector's default
    // applies.
    if (value.is_none()) continue;
    // sah_stop is a flag without a value, so it only ever adds "--sah-stop", and only when true.
    if (key == "sah_stop") {
      if (value.cast<bool>()) args.push_back("--sah-stop");
      continue;
    }
    const auto it = names.find(key);
    if (it == names.end()) throw py::type_error("unexpected keyword argument '" + key + "'");
    std::string text;
    // A strategy number is turned into its name by strategyName. A number with no name goes on as
    // its digits, so the inspector's own check rejects it with its own message.
    if (key == "strategy" && py::isinstance<py::int_>(value)) {
      const char* name = strategyName(value.cast<int>());
      text = name ? name : py::str(value).cast<std::string>();
    } else if (py::isinstance<py::bool_>(value)) {
      throw py::type_error(key + " takes a number or a name, not a truth value");
    } else {
      // Any other value becomes its Python str: max_depth=12 gives "--max-depth", "12", and
      // cut_weight=0.5 gives "--cut-weight", "0.5".
      text = py::str(value);
    }
    args.push_back(it->second);
    args.push_back(text);
  }
  return args;
}

InspectOptions parseSettings(const py::dict& values, const std::string& scene) {
  std::vector<std::string> args = optionArgs(values);
  // "--" ends the options, so a scene name that begins with "-" is never taken for an option. A
  // scene built from arrays has no file and is passed as "-".
  args.push_back("--");
  args.push_back(scene.empty() ? std::string("-") : scene);
  const ParsedOptions parsed = parseOptions(args);
  // A refused setting raises ValueError carrying the inspector's message, before any reading or
  // building starts.
  if (!parsed.ok) throw py::value_error(parsed.error);
  InspectOptions options = parsed.options;
  // Set after parsing, so the reader located next to the module replaces whatever the options
  // chose.
  options.read.readerProgram = readerProgram();
  return options;
}

// --------------------------------------------------------------------------
// Scenes

struct Scene {
  // Null only for a scene that was never read; state() and triangleCount() then report no harvest
  // and zero triangles.
  std::unique_ptr<LoadedScene> loaded;
  std::string file;
  double readMs = 0, traversalMs = 0;
  std::string problem;
  // Each stays empty until its property is first read; after that the same read-only array is
  // returned every time.
  py::object vertices, triangles, materialIndex, materials, textureIndex;  // made on request

  const HarvestState* state() const { return loaded ? loaded->harvested.get() : nullptr; }
  // Every harvested triangle owns three positions, so the triangle count is the position count
  // divided by three.
  int triangleCount() const { return state() ? state()->coordCount / 3 : 0; }
};

// A harvest made from plain arrays, as the reader would send it: three
// positions per triangle, one texture record without an image, and the
// library's default material on every vertex.
std::shared_ptr<HarvestState> harvestFromArrays(const double* v, size_t nv, const int64_t* t, size_t nt) {
  // Keeps 3 * nt within int, the type the harvest counts in, so no more than 715827882 triangles
  // are accepted.
  if (nt > static_cast<size_t>(INT_MAX / 3)) throw py::value_error("too many triangles");
  // Every index is checked before anything is allocated. Index 7 among 5 vertices in row 2 raises
  // "triangle 2 names vertex 7, which is not among the 5 vertices".
  for (size_t k = 0; k < 3 * nt; ++k)
    if (t[k] < 0 || static_cast<size_t>(t[k]) >= nv)
      throw py::value_error("triangle " + std::to_string(k / 3) + " names vertex " + std::to_string(t[k]) +
                            ", which is not among the " + std::to_string(nv) + " vertices");
  auto h = std::make_shared<HarvestState>();
  startHarvest(*h);
  const int n = static_cast<int>(3 * nt);
  SoMFVec3f& point = h->harvestCoords->point;
  point.setNum(n);
  SbVec3f* to = point.startEditing();
  // Each corner's position is copied into its own slot, so a vertex shared by two triangles is
  // stored twice. Rows [0,1,2] and [2,1,3] give six positions.
  for (int k = 0; k < n; ++k) {
    const double* p = v + 3 * t[k];
    to[k].setValue(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
  point.finishEditing();
  h->coordCount = n;
  MaterialStore& m = h->harvestMaterial;
  // All six material lists, the texture coordinates and the texture indices get one entry per
  // position, matching coordCount. Every vertex points to texture record 0, the record pushed
  // below.
  m.ambientColor.assign(size_t(n), SbColor(0.2f, 0.2f, 0.2f));
  m.diffuseColor.assign(size_t(n), SbColor(0.8f, 0.8f, 0.8f));
  m.specularColor.assign(size_t(n), SbColor(0, 0, 0));
  m.emissiveColor.assign(size_t(n), SbColor(0, 0, 0));
  m.shininess.assign(size_t(n), 0.2f);
  m.transparency.assign(size_t(n), 0.0f);
  h->harvestTexCoords.assign(size_t(n), SbVec2f(0, 0));
  h->harvestTextureIndices.assign(size_t(n), 0);
  h->textures.push_back(new Texture);
  h->textureCount = 1;
  return h;
}

std::unique_ptr<LoadedScene> sceneHolding(std::shared_ptr<HarvestState> state) {
  // The LoadedScene made from an empty path only serves as a holder; its harvest is replaced by
  // the one built from the arrays.
  std::unique_ptr<LoadedScene> scene = loadScene(std::string());
  scene->harvested = std::move(state);
  scene->adjusted = true;
  return scene;
}

std::shared_ptr<Scene> sceneFromArrays(py::handle vertices, py::handle triangles) {
  // forcecast converts other dtypes or layouts into a new float64 or int64 C-order array. Arrays
  // that already match are read in place, and ensure returns null for input that cannot be
  // converted at all.
  auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(vertices);
  auto t = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(triangles);
  if (!v || v.ndim() != 2 || v.shape(1) != 3) throw py::value_error("vertices must be an n x 3 array of numbers");
  if (!t || t.ndim() != 2 || t.shape(1) != 3)
    throw py::value_error("triangles must be an m x 3 array of vertex indices");
  auto scene = std::make_shared<Scene>();
  std::shared_ptr<HarvestState> state;
  {
    // The copy runs without the interpreter lock; v and t stay alive in this frame, which keeps
    // their buffers valid throughout.
    py::gil_scoped_release free;
    state = harvestFromArrays(v.data(), size_t(v.shape(0)), t.data(), size_t(t.shape(0)));
  }
  scene->loaded = sceneHolding(std::move(state));
  return scene;
}

std::shared_ptr<Scene> readScene(const std::string& path, py::object up, py::object texture,
                                 py::object timeLimit, py::object memoryLimit) {
  // The keywords go through the same dict and parseSettings path as build, so their checks and
  // messages are the inspector's.
  py::dict values;
  values["up"] = up;
  values["texture"] = texture;
  values["read_time_limit"] = timeLimit;
  values["read_memory_limit"] = memoryLimit;
  const InspectOptions options = parseSettings(values, path);
  auto scene = std::make_shared<Scene>();
  scene->file = path;
  {
    InterruptWatch watch;
    py::gil_scoped_release free;
    // The reader runs without the interpreter lock, and InterruptWatch lets Ctrl+C abandon it.
    scene->loaded = loadScene(path, FileCheck::Strict, &watch, readSettingsFor(options.read, options));
  }
  LoadedScene& s = *scene->loaded;
  // Only a scene that is unreadable, or has no harvest, raises. A readable scene may still carry a
  // problem text, which is kept for the problem property.
  if (s.unreadable() || !s.harvested) raiseReadError(s.problem.empty() ? "cannot read \"" + path + "\"" : s.problem);
  scene->problem = s.problem;
  scene->readMs = s.readMs;
  scene->traversalMs = s.traversalMs;
  return scene;
}

template <typename T>
py::array_t<T> newArray(std::vector<py::ssize_t> shape) {
  // The array is left uninitialised; each caller writes every element before handing it to Python.
  py::array_t<T> a(shape);
  return a;
}

py::array readOnly(py::array a) {
  // Clearing numpy's WRITEABLE flag stops Python code from altering arrays that are cached and
  // handed out again.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// The per-triangle material (of its first corner) as an index into the
// scene's distinct materials, and those materials' six lists.
void makeMaterials(Scene& scene) {
  const HarvestState& h = *scene.state();
  const MaterialStore& m = h.harvestMaterial;
  // n counts triangles; each triangle's material is read at its first corner, position 3 * k.
  const size_t n = size_t(h.coordCount) / 3;
  // The shortest of the six lists bounds which corners have a complete material; triangles beyond
  // it get material -1.
  const size_t have = std::min({m.ambientColor.size(), m.diffuseColor.size(), m.specularColor.size(),
                                m.emissiveColor.size(), m.shininess.size(), m.transparency.size()});
  auto index = newArray<int32_t>({py::ssize_t(n)});
  int32_t* out = index.mutable_data();
  std::map<std::vector<float>, int32_t> seen;
  std::vector<size_t> firsts;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = 3 * k;
    if (at >= have) {
      out[k] = -1;
      continue;
    }
    // The key holds 14 floats: ambient, diffuse, specular and emissive as three components each,
    // then shininess and transparency. Only exactly equal materials share an index.
    std::vector<float> key;
    for (const SbColor* c : {&m.ambientColor[at], &m.diffuseColor[at], &m.specularColor[at], &m.emissiveColor[at]})
      key.insert(key.end(), {(*c)[0], (*c)[1], (*c)[2]});
    key.push_back(m.shininess[at]);
    key.push_back(m.transparency[at]);
    // Indices follow first appearance: triangles with materials A, B, A get [0, 1, 0], and firsts
    // holds [0, 3], the corners where each material was first met.
    auto [it, added] = seen.emplace(std::move(key), int32_t(firsts.size()));
    if (added) firsts.push_back(at);
    out[k] = it->second;
  }
  const py::ssize_t count = py::ssize_t(firsts.size());
  py::dict table;
  // Each table row is read at the corner stored in firsts, so row i describes material index i.
  auto colours = [&](const char* name, const std::vector<SbColor>& list) {
    auto a = newArray<double>({count, 3});
    for (size_t i = 0; i < firsts.size(); ++i)
      for (int c = 0; c < 3; ++c) a.mutable_at(i, c) = list[firsts[i]][c];
    table[name] = readOnly(a);
  };
  auto scalars = [&](const char* name, const std::vector<float>& list) {
    auto a = newArray<double>({count});
    for (size_t i = 0; i < firsts.size(); ++i) a.mutable_at(i) = list[firsts[i]];
    table[name] = readOnly(a);
  };
  colours("ambient", m.ambientColor);
  colours("diffuse", m.diffuseColor);
  colours("specular", m.specularColor);
  colours("emissive", m.emissiveColor);
  scalars("shininess", m.shininess);
  scalars("transparency", m.transparency);
  scene.materialIndex = readOnly(index);
  scene.materials = table;
}

// --------------------------------------------------------------------------
// Trees

struct Tree {
  std::unique_ptr<BuiltScene> built;
  // Set only when keepScene is true, that is when a Scene object was passed; otherwise the Tree's
  // scene property gives None.
  std::shared_ptr<Scene> scene;  // what it was built from (arrays: made for it)
  InspectOptions options;
  // Becomes true after the first export has emitted the scene graph, so later exports reuse it and
  // draw no new tints.
  bool emitted = false;

  // Leaves in the order of a walk front first, and every node's number in
  // that walk.
  std::vector<const BspNode*> nodeList, leafList;
  // Built once by index(); they map node addresses back to the numbers that the arrays use.
  std::unordered_map<const BspNode*, int> nodeNumber, leafNumber;
  // Per leaf: where its draw set's triangles start among all of them; per
  // such triangle its source, the harvested triangle it is (part of).
  std::vector<int64_t> leafOffset;
  // Holds one entry per leaf triangle, in leafOffset order, and -1 where no harvested triangle was
  // matched.
  std::vector<int64_t> source;
  bool sourcesKnown = false;
  // Built on the first cast_rays call, under lazy, and reused by every later cast.
  std::unique_ptr<RayCaster> caster;
  // Guards what is made on first use (the walk, the sources, the caster)
  // against two Python threads asking at once without the interpreter lock.
  std::recursive_mutex lazy;
  // Cached dicts for the nodes and leaves properties; they stay empty until first read.
  py::object nodes, leaves;

  ~Tree() {
    caster.reset();  // before the tree it packs
  }
  const BspTree& tree() const { return *built->tree; }

  void index() {
    // The mutex is recursive because findSources already holds it when it calls index().
    std::lock_guard<std::recursive_mutex> hold(lazy);
    // Runs once; a tree without a root leaves every list empty.
    if (!nodeList.empty() || !tree().root) return;
    // Numbers are handed out in the order walkTree visits nodes; a node with no child flags counts
    // as a leaf and also gets a leaf number.
    walkTree(tree(), [this](const BspNode& n, int) {
      nodeNumber[&n] = int(nodeList.size());
      nodeList.push_back(&n);
      if (n.childFlags == 0) {
        leafNumber[&n] = int(leafList.size());
        leafList.push_back(&n);
      }
    });
    leafOffset.assign(1, 0);
    // leafTriangles holds three corner pointers per triangle, so its size divided by three is the
    // leaf's triangle count.
    for (const BspNode* leaf : leafList) leafOffset.push_back(leafOffset.back() + int64_t(leaf->leafTriangles.size() / 3));
  }

  void findSources();
};

// The position of `p` among the `count` points from `base`, or -1 when it
// is not one of them (compared as addresses: they may belong to anything).
int64_t positionIn(const SbVec3f* base, int64_t count, const SbVec3f* p) {
  // Compared as integers rather than as pointers, because corners may point into unrelated
  // storage, and ordering unrelated pointers is unspecified in C++.
  const uintptr_t from = reinterpret_cast<uintptr_t>(base), at = reinterpret_cast<uintptr_t>(p);
  // With base 0x1000, count 6 and 12-byte points, 0x1018 gives 2, while 0x1048 lies one past the
  // end and gives -1.
  if (!base || at < from || at >= from + uintptr_t(count) * sizeof(SbVec3f)) return -1;
  return int64_t((at - from) / sizeof(SbVec3f));
}

// Sources: a harvested triangle's three positions are its own, so a piece
// with a corner among them comes from that triangle. Pieces cut again may
// have only cut corners: their centre is looked up among the harvested
// triangles whose plane holds it and which hold it.
void Tree::findSources() {
  std::lock_guard<std::recursive_mutex> hold(lazy);
  if (sourcesKnown) return;
  // The leaf order and leafOffset must exist first, since source is indexed by the same running
  // triangle number.
  index();
  const SoCoordinate3* coords = built->tree->harvestState().harvestCoords;
  const SbVec3f* base = coords ? coords->point.getValues(0) : nullptr;
  const int64_t count = coords ? coords->point.getNum() : 0;
  source.assign(size_t(leafOffset.back()), -1);
  struct Loose {
    size_t at;
    double c[3];
  };
  std::vector<Loose> loose;
  size_t at = 0;
  for (const BspNode* leaf : leafList) {
    const TriangleList& tris = leaf->leafTriangles;
    for (size_t p = 0; p < tris.size(); p += 3, ++at) {
      // The first corner that still points into the harvest decides the source: a corner at
      // position 7 means harvested triangle 2.
      for (int k = 0; k < 3; ++k) {
        const int64_t i = positionIn(base, count, tris[p + size_t(k)]);
        if (i >= 0) {
          source[at] = i / 3;
          break;
        }
      }
      // A piece with only cut corners keeps -1 here, and its centroid is queued for the geometric
      // search.
      if (source[at] < 0) {
        Loose l{at, {0, 0, 0}};
        for (int k = 0; k < 3; ++k)
          for (int c = 0; c < 3; ++c) l.c[c] += (*tris[p + size_t(k)])[c] / 3.0;
        loose.push_back(l);
      }
    }
  }
  // The search needs the harvested positions, so with no coordinates every loose piece keeps -1.
  if (!loose.empty() && base) {
    double lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
    for (const Loose& l : loose)
      for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], l.c[c]), hi[c] = std::max(hi[c], l.c[c]);
    // The grid has about as many cells as there are loose pieces, from 1 to 64 per axis: 1000
    // pieces give 10 per axis.
    const int g = std::max(1, std::min(64, int(std::cbrt(double(loose.size())))));
    double cell[3];
    // The floor of 1e-30 keeps division finite when every centroid shares a coordinate, as on a
    // flat wall.
    for (int c = 0; c < 3; ++c) cell[c] = std::max((hi[c] - lo[c]) / g, 1e-30);
    // Clamping keeps a point on the upper bound, or a triangle box reaching past the bounds,
    // inside the grid.
    auto slot = [&](double x, int c) { return std::clamp(int((x - lo[c]) / cell[c]), 0, g - 1); };
    std::vector<std::vector<size_t>> grid(size_t(g) * g * g);
    for (size_t k = 0; k < loose.size(); ++k)
      grid[(size_t(slot(loose[k].c[0], 0)) * g + slot(loose[k].c[1], 1)) * g + slot(loose[k].c[2], 2)].push_back(k);
    std::vector<double> best(loose.size(), INF);
    double size = 0;
    // The scale grows with both distance from the origin and extent. With lo -10 and hi 30 on one
    // axis it is 10 + 30 + 40 = 80, giving a tolerance of 8e-4.
    for (int c = 0; c < 3; ++c) size = std::max(size, std::fabs(lo[c]) + std::fabs(hi[c]) + (hi[c] - lo[c]));
    const double tolerance = 1e-5 * std::max(size, 1e-30);
    // Visits each harvested triangle, three positions per step; s / 3 is its number.
    for (int64_t s = 0; s + 2 < count; s += 3) {
      const Vec3d a(base[s][0], base[s][1], base[s][2]), b(base[s + 1][0], base[s + 1][1], base[s + 1][2]),
          c(base[s + 2][0], base[s + 2][1], base[s + 2][2]);
      double blo[3], bhi[3];
      const double* pa = &a.x;
      const double* pb = &b.x;
      const double* pc = &c.x;
      bool outside = false;
      for (int k = 0; k < 3; ++k) {
        blo[k] = std::min({pa[k], pb[k], pc[k]}) - tolerance;
        bhi[k] = std::max({pa[k], pb[k], pc[k]}) + tolerance;
        // A triangle whose box, widened by the tolerance, misses the box of all centroids cannot
        // hold any of them and is skipped.
        if (bhi[k] < lo[k] || blo[k] > hi[k]) outside = true;
      }
      if (outside) continue;
      const Vec3d e1 = b - a, e2 = c - a, n = e1.cross(e2);
      const double nn = n.dot(n);
      // A zero or NaN normal means a degenerate triangle with no plane, so it is skipped; a zero
      // den is skipped in the same way.
      if (!(nn > 0)) continue;
      const double nl = std::sqrt(nn);
      const double d00 = e1.dot(e1), d01 = e1.dot(e2), d11 = e2.dot(e2), den = d00 * d11 - d01 * d01;
      if (!(den > 0)) continue;
      // Only the grid cells that the triangle's widened box overlaps are searched.
      for (int x = slot(blo[0], 0); x <= slot(bhi[0], 0); ++x)
        for (int y = slot(blo[1], 1); y <= slot(bhi[1], 1); ++y)
          for (int z = slot(blo[2], 2); z <= slot(bhi[2], 2); ++z)
            for (size_t k : grid[(size_t(x) * g + y) * g + z]) {
              const Vec3d p(loose[k].c[0], loose[k].c[1], loose[k].c[2]), w = p - a;
              // off is the centroid's distance from the triangle's plane. The centroid must lie
              // within the tolerance and nearer than any plane found so far, so the closest
              // matching triangle wins.
              const double off = std::fabs(n.dot(w)) / nl;
              if (off > tolerance || off >= best[k]) continue;
              const double d20 = w.dot(e1), d21 = w.dot(e2);
              // u and v are barycentric coordinates along e2 and e1; the 1e-6 slack accepts
              // centroids lying on an edge of the triangle.
              const double v = (d11 * d20 - d01 * d21) / den, u = (d00 * d21 - d01 * d20) / den;
              if (v < -1e-6 || u < -1e-6 || u + v > 1 + 1e-6) continue;
              best[k] = off;
              source[loose[k].at] = s / 3;
            }
    }
  }
  // Set only once every piece has been tried, while the lock is still held, so a second caller
  // never sees a partly filled source.
  sourcesKnown = true;
}

std::shared_ptr<Scene> sceneOf(py::handle source) {
  // A Scene is used as it is; the other forms below build a new scene from arrays for this call.
  if (py::isinstance<Scene>(source)) return source.cast<std::shared_ptr<Scene>>();
  if (py::isinstance<py::tuple>(source) || py::isinstance<py::list>(source)) {
    py::sequence seq = py::reinterpret_borrow<py::sequence>(source);
    if (py::len(seq) != 2) throw py::value_error("give a scene, or the arrays (vertices, triangles)");
    return sceneFromArrays(seq[0], seq[1]);
  }
  // An object that has both attributes uses triangles in preference to faces.
  if (py::hasattr(source, "vertices") && (py::hasattr(source, "triangles") || py::hasattr(source, "faces")))
    return sceneFromArrays(source.attr("vertices"),
                           py::hasattr(source, "triangles") ? source.attr("triangles") : source.attr("faces"));
  // A string is refused with a hint, because build never reads files itself.
  if (py::isinstance<py::str>(source)) throw py::type_error("read the file first: bspmaze.build(bspmaze.read(path))");
  throw py::type_error("give a scene (bspmaze.read), or the arrays (vertices, triangles)");
}

std::shared_ptr<Tree> buildTree(py::handle source, const py::dict& settings, bool keepScene) {
  std::shared_ptr<Scene> scene = sceneOf(source);
  // A scene made from arrays always holds a harvest; this catches a Scene that was never read.
  if (!scene->loaded || !scene->loaded->harvested) throw py::value_error("the scene holds no harvest to build");
  auto tree = std::make_shared<Tree>();
  // A scene made from arrays has an empty file name, so parseSettings passes "-" as its scene.
  tree->options = parseSettings(settings, scene->file);
  PipelineSettings pipeline = inspectSettings(tree->options);
  pipeline.emission = false;  // emitted when exported
  // A scene the caller holds can be built again: the build copies it.
  pipeline.keepLoaded = keepScene;
  {
    InterruptWatch watch;
    py::gil_scoped_release free;
    // The interpreter lock is already released at this point, so a thread that waits here does not
    // block other Python threads.
    std::lock_guard<std::mutex> turn(pipelineTurn());
    tree->built = partitionScene(*scene->loaded, pipeline, &watch);
  }
  if (keepScene) tree->scene = scene;
  return tree;
}

py::dict stats(Tree& t, int rays, bool checkRays) {
  InspectReport r;
  {
    py::gil_scoped_release free;
    // The figures need only the tree, so they are computed without the interpreter lock. The seed
    // is the one given to build, else 1, matching the documented behaviour of stats.
    static_cast<TreeFigures&>(r) = treeFigures(t.tree(), rays, t.options.seed.value_or(1), checkRays);
  }
  const BuiltScene& b = *t.built;
  r.title = sceneTitle(t.tree());
  r.scene = b.file;
  r.config = t.options.config->name;
  r.textureRecords = static_cast<int>(t.tree().textures().size());
  r.seed = b.seed;
  r.loadMs = b.times.readMs;
  r.harvestMs = b.times.harvestMs;
  r.buildMs = b.times.buildMs;
  r.emitMs = b.times.emitMs;
  r.peakRssMb = peakRssMb();
  // Formatting the report as the inspector's JSON and loading it with Python's json module makes
  // the keys and values exactly those of --json.
  return py::module_::import("json").attr("loads")(formatJson(r));
}

py::dict nodeArrays(Tree& t) {
  t.index();
  const py::ssize_t n = py::ssize_t(t.nodeList.size());
  auto plane = newArray<double>({n, 4});
  auto front = newArray<int32_t>({n}), back = newArray<int32_t>({n}), depth = newArray<int32_t>({n}),
       leaf = newArray<int32_t>({n}), received = newArray<int32_t>({n});
  // Starts every node at 1; a child's level is written from its parent's level when the parent is
  // processed, so the root 1 gives its children 2.
  std::vector<int> level(size_t(n), 1);
  for (py::ssize_t i = 0; i < n; ++i) {
    const BspNode& node = *t.nodeList[size_t(i)];
    // A leaf, or an inner node without a first split point, gets a NaN plane.
    const bool hasPlane = node.childFlags != 0 && node.splitPoints[0];
    SbPlane p;
    // The plane runs through the node's three split points, given as normal and distance from the
    // origin.
    if (hasPlane) p = SbPlane(*node.splitPoints[0], *node.splitPoints[1], *node.splitPoints[2]);
    for (int c = 0; c < 3; ++c) plane.mutable_at(i, c) = hasPlane ? p.getNormal()[c] : NAN;
    plane.mutable_at(i, 3) = hasPlane ? p.getDistanceFromOrigin() : NAN;
    const int f = (node.childFlags & HAS_FRONT) ? t.nodeNumber.at(node.front) : -1;
    const int b = (node.childFlags & HAS_BACK) ? t.nodeNumber.at(node.back) : -1;
    front.mutable_at(i) = f;
    back.mutable_at(i) = b;
    if (f >= 0) level[size_t(f)] = level[size_t(i)] + 1;
    if (b >= 0) level[size_t(b)] = level[size_t(i)] + 1;
    depth.mutable_at(i) = level[size_t(i)];
    const auto it = t.leafNumber.find(&node);
    leaf.mutable_at(i) = it == t.leafNumber.end() ? -1 : it->second;
    received.mutable_at(i) = node.receivedTriangles;
  }
  py::dict d;
  d["plane"] = readOnly(plane);
  d["front"] = readOnly(front);
  d["back"] = readOnly(back);
  d["depth"] = readOnly(depth);
  d["leaf"] = readOnly(leaf);
  d["received_triangles"] = readOnly(received);
  return d;
}

py::dict leafArrays(Tree& t) {
  {
    py::gil_scoped_release free;
    // Matching pieces to sources can take long, so it runs without the interpreter lock; it also
    // fills the walk that the loop below reads.
    t.findSources();
  }
  const py::ssize_t n = py::ssize_t(t.leafList.size()), m = py::ssize_t(t.leafOffset.back());
  auto node = newArray<int32_t>({n});
  auto offsets = newArray<int64_t>({n + 1});
  auto corners = newArray<double>({m, 3, 3});
  auto source = newArray<int64_t>({m});
  auto piece = newArray<bool>({m});
  const SoCoordinate3* coords = t.built->tree->harvestState().harvestCoords;
  const SbVec3f* base = coords ? coords->point.getValues(0) : nullptr;
  const int64_t count = coords ? coords->point.getNum() : 0;
  double* c = corners.mutable_data();
  py::ssize_t at = 0;
  for (py::ssize_t i = 0; i < n; ++i) {
    const BspNode& leaf = *t.leafList[size_t(i)];
    node.mutable_at(i) = t.nodeNumber.at(&leaf);
    offsets.mutable_at(i) = t.leafOffset[size_t(i)];
    const TriangleList& tris = leaf.leafTriangles;
    for (size_t p = 0; p < tris.size(); p += 3, ++at) {
      const int64_t s = t.source[size_t(at)];
      // A triangle counts as whole only if its source is known and its three corners are exactly
      // that source's positions 3s, 3s+1 and 3s+2, in order. Harvested triangle 4 must use
      // positions 12, 13 and 14.
      bool whole = s >= 0 && base;
      for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < 3; ++x) *c++ = (*tris[p + size_t(k)])[x];
        whole = whole && positionIn(base, count, tris[p + size_t(k)]) == 3 * s + k;
      }
      source.mutable_at(at) = s;
      piece.mutable_at(at) = !whole;
    }
  }
  // The final offset equals the total triangle count, so leaf i holds the range
  // offsets[i]:offsets[i+1].
  offsets.mutable_at(n) = m;
  py::dict d;
  d["node"] = readOnly(node);
  d["offsets"] = readOnly(offsets);
  d["triangles"] = readOnly(corners);
  d["source"] = readOnly(source);
  d["piece"] = readOnly(piece);
  return d;
}

py::list cells(Tree& t) {
  t.index();
  // Cells are stored by leaf number, so the list comes out in leaf order whatever order walkCells
  // visits them in.
  std::vector<ConvexCell> byLeaf(t.leafList.size());
  Vec3d origin;
  {
    py::gil_scoped_release free;
    const CellBounds bounds = treeBounds(t.tree());
    origin = bounds.space.origin;
    // Inner nodes also receive cells but are skipped; only nodes with a leaf number are kept.
    walkCells(t.tree(), bounds, [&](const BspNode& n, int, const ConvexCell& cell) {
      const auto it = t.leafNumber.find(&n);
      if (it != t.leafNumber.end()) byLeaf[size_t(it->second)] = cell;
    });
  }
  py::list out;
  for (const ConvexCell& cell : byLeaf) {
    // Corners shared between faces are merged when their coordinates are exactly equal; each face
    // then lists indices into the cell's own vertex array.
    std::map<std::tuple<double, double, double>, int> corner;
    std::vector<Vec3d> points;
    py::list faces;
    for (size_t f = 0; f < cell.faces(); ++f) {
      auto face = newArray<int32_t>({py::ssize_t(cell.faceSize(f))});
      for (size_t k = 0; k < cell.faceSize(f); ++k) {
        const Vec3d p = cell.faceBegin(f)[k];
        auto [it, added] = corner.emplace(std::make_tuple(p.x, p.y, p.z), int(points.size()));
        if (added) points.push_back(p);
        face.mutable_at(k) = it->second;
      }
      faces.append(face);
    }
    auto v = newArray<double>({py::ssize_t(points.size()), 3});
    for (size_t k = 0; k < points.size(); ++k) {
      // Cell coordinates are relative to the bounds' origin, which is added back so the vertices
      // are in scene coordinates.
      v.mutable_at(k, 0) = points[k].x + origin.x;
      v.mutable_at(k, 1) = points[k].y + origin.y;
      v.mutable_at(k, 2) = points[k].z + origin.z;
    }
    out.append(py::make_tuple(v, faces));
  }
  return out;
}

using Points = py::array_t<double, py::array::c_style | py::array::forcecast>;

Points pointsArg(py::handle a, const char* what) {
  auto p = Points::ensure(a);
  // Input of another dtype or layout is converted by forcecast; anything that is not n x 3 raises
  // ValueError naming the argument.
  if (!p || p.ndim() != 2 || p.shape(1) != 3) throw py::value_error(std::string(what) + " must be an n x 3 array");
  return p;
}

py::array locate(Tree& t, py::handle pointsIn) {
  t.index();
  const Points points = pointsArg(pointsIn, "points");
  const py::ssize_t n = points.shape(0);
  auto out = newArray<int64_t>({n});
  const double* p = points.data();
  int64_t* o = out.mutable_data();
  {
    py::gil_scoped_release free;
    for (py::ssize_t i = 0; i < n; ++i, p += 3) {
      // Each point descends from the root without the interpreter lock; the walk must already
      // exist, since leaf numbers come from it.
      const BspNode* node = t.tree().root;
      while (node && node->childFlags != 0) {
        // An inner node with no split point gives that point -1.
        if (!node->splitPoints[0]) {
          node = nullptr;
          break;
        }
        const SbPlane plane(*node->splitPoints[0], *node->splitPoints[1], *node->splitPoints[2]);
        const SbVec3f& nn = plane.getNormal();
        // A point lying exactly on the plane counts as front. With normal (0,0,1) and distance 2,
        // z = 2 goes front and z = 1.9 goes back.
        const bool front = nn[0] * p[0] + nn[1] * p[1] + nn[2] * p[2] >= plane.getDistanceFromOrigin();
        const int side = front ? HAS_FRONT : HAS_BACK;
        // When the chosen side has no child, the point lies in no leaf and gets -1.
        node = (node->childFlags & side) ? (front ? node->front : node->back) : nullptr;
      }
      o[i] = node ? t.leafNumber.at(node) : -1;
    }
  }
  return out;
}

py::dict castRaysThrough(Tree& t, py::handle originsIn, py::handle directionsIn) {
  const Points origins = pointsArg(originsIn, "origins");
  const Points directions = pointsArg(directionsIn, "directions");
  // Rows are paired by position, so the two arrays must have the same number of rows.
  if (origins.shape(0) != directions.shape(0))
    throw py::value_error("origins and directions must have as many rows");
  const size_t n = size_t(origins.shape(0));
  auto tHit = newArray<double>({py::ssize_t(n)});
  auto ids = newArray<int64_t>({py::ssize_t(n)});
  auto leaves = newArray<int32_t>({py::ssize_t(n)}), tests = newArray<int32_t>({py::ssize_t(n)});
  const double* o = origins.data();
  const double* d = directions.data();
  double* th = tHit.mutable_data();
  int64_t* id = ids.mutable_data();
  int32_t* lv = leaves.mutable_data();
  int32_t* ts = tests.mutable_data();
  {
    py::gil_scoped_release free;
    // Sources must be known before any ray runs, because triangle_ids reads them from every worker
    // thread.
    t.findSources();
    {
      std::lock_guard<std::recursive_mutex> hold(t.lazy);
      // Built under the tree's lock, so two concurrent callers never both build a caster.
      if (!t.caster && t.tree().root) t.caster = std::make_unique<RayCaster>(t.tree());
    }
    // Rays are handed out in chunks of 2048: 5000 rays make 3 chunks, the last holding 904 rays.
    const size_t chunk = 2048, chunks = (n + chunk - 1) / chunk;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    // Every thread takes chunks of rays until none is left; the calling
    // thread also listens for Ctrl+C between rays, and the others stop
    // with it.
    auto work = [&](bool watch) {
      InterruptWatch ears;
      // next++ hands each chunk to exactly one thread; stop, once set, ends every thread's loop at
      // its next ray.
      for (size_t c; !stop && (c = next++) < chunks;) {
        for (size_t r = c * chunk; r < std::min(n, (c + 1) * chunk) && !stop; ++r) {
          const Vec3d origin(o[3 * r], o[3 * r + 1], o[3 * r + 2]);
          const Vec3d dir(d[3 * r], d[3 * r + 1], d[3 * r + 2]);
          // The direction is cast as a unit vector, and t is divided by the length afterwards.
          // Direction (0,0,2) hitting 4 units away gives t_hit 2.
          const double length = std::sqrt(dir.dot(dir));
          RayHit hit{INF, nullptr, -1, 0, 0};
          // A zero, infinite or NaN direction, or a non-finite origin, is never cast; its row
          // keeps the miss values inf and -1.
          if (t.caster && length > 0 && std::isfinite(length) && std::isfinite(origin.dot(origin)))
            hit = t.caster->cast(origin, Vec3d(dir.x / length, dir.y / length, dir.z / length));
          const bool found = hit.leaf && hit.t < INF;
          th[r] = found ? hit.t / length : INF;
          const auto leaf = found ? t.leafNumber.find(hit.leaf) : t.leafNumber.end();
          // hit.triangle indexes the leaf's corner list, so dividing by 3 gives the triangle
          // within the leaf, and leafOffset turns that into the running number that source is
          // indexed by.
          id[r] = leaf != t.leafNumber.end() ? t.source[size_t(t.leafOffset[size_t(leaf->second)] + hit.triangle / 3)] : -1;
          lv[r] = hit.leaves;
          ts[r] = hit.tests;
          // Only the calling thread listens for signals. A raised interrupt sets stop for the
          // others and then propagates.
          if (watch) {
            try {
              ears.check();
            } catch (...) {
              stop = true;
              throw;
            }
          }
        }
      }
    };
    WorkerPool& pool = WorkerPool::instance();
    WorkerPool::Group group(pool);
    // Helpers start only when there is more than one chunk; the calling thread always works too.
    for (unsigned w = 0; w < pool.workers() && chunks > 1; ++w) group.run([&] { work(false); });
    try {
      work(true);
    } catch (...) {
      // Waiting before the rethrow is needed because the workers use this frame's locals by
      // reference; leaving the scope first would leave them reading freed memory.
      group.wait();
      throw;
    }
    group.wait();
  }
  py::dict out;
  out["t_hit"] = tHit;
  out["triangle_ids"] = ids;
  out["leaves_entered"] = leaves;
  out["triangles_tested"] = tests;
  return out;
}

void exportTree(Tree& t, const std::string& path) {
  std::string error;
  // A path that would not be writable fails with OSError before any scene is emitted.
  if (!checkOutputPath(path, error)) {
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
  py::gil_scoped_release free;
  // Emission draws tints from rand(), so it takes the same turn as builds.
  std::lock_guard<std::mutex> turn(pipelineTurn());
  if (!t.emitted) {
    // As bspmaze-inspect emits and frames the scene for its default
    // viewport.
    t.built->tree->buildScene(t.built->root);
    if (t.built->camera)
      t.built->camera->viewAll(t.built->root, SbViewportRegion(640, 480), 1.0f);
    t.emitted = true;
  }
  if (!exportScene(t.built->root, path, error)) {
    // The interpreter lock is taken back only to set the OSError; it is released again while the
    // stack unwinds, then the outer release object restores it.
    py::gil_scoped_acquire hold;
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
}

const char* kBuildDoc = R"(Partition a scene into a BSP tree, exactly as bspmaze-inspect builds it
with the same settings (the reference configuration's values for what is
not given; seed None: the time, as the programs do).

scene: a Scene from bspmaze.read, or the arrays (vertices, triangles):
  vertices n x 3 numbers, triangles m x 3 vertex indices (float64 and int64
  in C order are read in place), or any object with .vertices and
  .triangles (or .faces).
strategy: "random", "sampled", "exhaustive", "axial" or "sah" (or their
  numbers 0-4). The other values are those of the inspector's options of
  the same names (--max-depth, --min-split-vertices, ...), checked the
  same way: a bad value raises ValueError with the inspector's message.

The build runs without the interpreter lock; Ctrl+C stops it and raises
KeyboardInterrupt.)";

}  // namespace

PYBIND11_MODULE(bspmaze, m) {
  m.doc() = R"(BSP trees of 3D scenes, as the bspmaze programs build them.

    scene = bspmaze.read("scenes/bludiste.wrl")
    tree = bspmaze.build(scene, strategy="sah", seed=1)
    tree.stats()["bsp_poly"]
    hits = tree.cast_rays(origins, directions)   # dict of arrays

read() reads a file as the viewers do (in a reader process, under its
limits); build() partitions a scene or plain arrays (vertices, triangles).
A Tree answers stats() (the figures of bspmaze-inspect --json, under the
same keys), nodes and leaves (arrays), cells(), locate(points),
cast_rays(origins, directions) and export(path).)";

  // Runs before anything that reads or builds a scene can be called.
  initSceneLibrary();
  // ReadError derives from OSError, so callers that already handle OSError also catch unreadable
  // scenes.
  readError() = py::exception<void>(m, "ReadError", PyExc_OSError);
  m.attr("ReadError").attr("__doc__") =
      "A scene file that could not be read: missing, of no known kind, a crash or a limit of the reader.";
  m.attr("__version__") = BSPMAZE_VERSION;
  m.attr("STRATEGIES") = py::make_tuple("random", "sampled", "exhaustive", "axial", "sah");

  py::class_<Scene, std::shared_ptr<Scene>>(m, "Scene", R"(A scene's triangles, as the harvest collects them.

Every triangle has three positions of its own: vertices has three rows per
triangle, and triangles is [[0, 1, 2], [3, 4, 5], ...]. Triangle i of the
scene is triangle i of every tree built from it (triangle_ids, source).)")
      .def_static("from_arrays", &sceneFromArrays, py::arg("vertices"), py::arg("triangles"),
                  "A scene of plain arrays: vertices n x 3, triangles m x 3 vertex indices.")
      .def_property_readonly(
          "vertices",
          [](Scene& s) {
            // One row per harvested position, three per triangle, created on first read and then
            // cached.
            if (!s.vertices) {
              const int n = s.state() ? s.state()->coordCount : 0;
              auto a = newArray<double>({n, 3});
              const SbVec3f* p = n ? s.state()->harvestCoords->point.getValues(0) : nullptr;
              double* out = a.mutable_data();
              for (int k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c) *out++ = p[k][c];
              s.vertices = readOnly(a);
            }
            return s.vertices;
          },
          "float64 array n x 3 (read only; the same array each time).")
      .def_property_readonly(
          "triangles",
          [](Scene& s) {
            if (!s.triangles) {
              const int m = s.triangleCount();
              auto a = newArray<int64_t>({m, 3});
              int64_t* out = a.mutable_data();
              // Since every triangle owns its three positions, the indices are just 0 to 3m-1: two
              // triangles give [[0,1,2],[3,4,5]].
              for (int64_t k = 0; k < 3 * int64_t(m); ++k) out[k] = k;
              s.triangles = readOnly(a);
            }
            return s.triangles;
          },
          "int64 array m x 3 of indices into vertices (read only).")
      .def_property_readonly(
          "material_index",
          [](Scene& s) {
            // makeMaterials fills both material_index and materials, so reading either property
            // caches the other too.
            if (!s.materialIndex) makeMaterials(s);
            return s.materialIndex;
          },
          "int32 array m: each triangle's material (of its first corner), an index into materials.")
      .def_property_readonly(
          "materials",
          [](Scene& s) {
            if (!s.materials) makeMaterials(s);
            return s.materials;
          },
          "The distinct materials: a dict of arrays (ambient, diffuse, specular, emissive: k x 3; "
          "shininess, transparency: k).")
      .def_property_readonly(
          "texture_index",
          [](Scene& s) {
            if (!s.textureIndex) {
              const int m = s.triangleCount();
              auto a = newArray<int32_t>({m});
              const std::vector<int>& list = s.state()->harvestTextureIndices;
              // Each triangle takes its first corner's texture record; -1 where the list is too
              // short.
              for (int k = 0; k < m; ++k) a.mutable_at(k) = size_t(3 * k) < list.size() ? list[size_t(3 * k)] : -1;
              s.textureIndex = readOnly(a);
            }
            return s.textureIndex;
          },
          "int32 array m: each triangle's texture record.")
      .def_property_readonly("triangle_count", &Scene::triangleCount, "Triangles harvested (the title's Orig. poly).")
      .def_property_readonly("file", [](const Scene& s) { return s.file; })
      .def_property_readonly("problem", [](const Scene& s) { return s.problem; },
                             "Why the scene is empty, in the programs' words; empty otherwise.")
      .def_property_readonly("read_ms", [](const Scene& s) { return s.readMs; })
      .def_property_readonly("traversal_ms", [](const Scene& s) { return s.traversalMs; })
      .def("__len__", &Scene::triangleCount)
      .def("__repr__", [](const Scene& s) {
        return "<bspmaze.Scene " + (s.file.empty() ? std::string("of arrays") : "\"" + s.file + "\"") + ", " +
               std::to_string(s.triangleCount()) + " triangles>";
      });

  py::class_<Tree, std::shared_ptr<Tree>>(m, "Tree", "A built BSP tree (see bspmaze.build).")
      .def("stats", &stats, py::arg("rays") = 0, py::arg("check_rays") = false,
           R"(The figures of bspmaze-inspect --json for this tree, under the same keys
(orig_poly, bsp_poly, nodes, leaves, depth_reached, ray_cost, ...). With
rays > 0, that many random rays are cast as --rays casts them (seeded by the
build's given seed, else 1); check_rays checks each against the brute force.)")
      .def_property_readonly(
          "nodes",
          [](Tree& t) {
            // Cached on the Tree, so later reads return the same dict.
            if (!t.nodes) t.nodes = nodeArrays(t);
            return t.nodes;
          },
          R"(Every node, numbered in a walk front first (the root is 0): a dict of arrays
plane (N x 4: normal and distance, NaN for a leaf), front and back (child
numbers, -1 for none), depth (root 1), leaf (its number among the leaves,
-1 for an inner node), received_triangles.)")
      .def_property_readonly(
          "leaves",
          [](Tree& t) {
            if (!t.leaves) t.leaves = leafArrays(t);
            return t.leaves;
          },
          R"(The leaves in the walk's order and their triangles after splitting: a dict of
node (the leaf's node number), offsets (L + 1: leaf i holds triangles
offsets[i]:offsets[i+1]), triangles (T x 3 x 3 corners), source (the
scene's triangle each is, or is a piece of) and piece (cut or not).)")
      .def("cells", &cells,
           R"(Each leaf's convex cell (the box of the tree's points cut by its ancestors'
planes), in the leaves' order: a list of (vertices k x 3, faces), faces a list
of vertex-index arrays, counter-clockwise seen from outside.)")
      .def("locate", &locate, py::arg("points"),
           R"(The leaf of each point (n x 3): int64 leaf numbers, -1 where a point's side
of a node has no child.)")
      .def("cast_rays", &castRaysThrough, py::arg("origins"), py::arg("directions"),
           R"(Rays front to back through the tree. origins and directions n x 3 (float64
in C order read in place). Returns a dict of arrays: t_hit (the nearest hit in
units of the direction's length, inf for a miss or a zero direction),
triangle_ids (the scene's triangle hit, -1 for a miss), leaves_entered,
triangles_tested. Runs on the worker pool without the interpreter lock;
Ctrl+C stops it.)")
      .def("export", &exportTree, py::arg("path"),
           "Writes the partitioned scene as bspmaze-inspect --export does (by the extension; the leaves'\n"
           "tints are drawn when the scene is first exported, so the file equals the inspector's when\n"
           "nothing else has drawn from the C library's rand() since the build).")
      .def("to_dot", [](Tree& t, int maxLevel) { return treeToDot(t.tree(), maxLevel); },
           py::arg("max_level") = 0, "The tree as Graphviz text, as bspmaze-inspect --tree FILE.dot writes it.")
      .def_property_readonly("title", [](Tree& t) { return sceneTitle(t.tree()); }, "The viewer's window title.")
      .def_property_readonly("seed", [](Tree& t) { return t.built->seed; })
      .def_property_readonly("scene", [](Tree& t) { return t.scene; })
      .def_property_readonly("times", [](Tree& t) {
        py::dict d;
        d["read_ms"] = t.built->times.readMs;
        d["harvest_ms"] = t.built->times.harvestMs;
        d["build_ms"] = t.built->times.buildMs;
        return d;
      }, "Milliseconds of each phase.")
      .def("__repr__", [](Tree& t) { return "<bspmaze.Tree " + sceneTitle(t.tree()) + ">"; });

  m.def(
      "study",
      [](py::args args, py::kwargs kwargs) {
        // bspmaze_study is imported only when study is called, so the module loads without it.
        return py::module_::import("bspmaze_study").attr("study")(*args, **kwargs);
      },
      R"(study(models, strategies=(...), seeds=(1,), rays=0, out="study.csv", jobs=None,
      time_limit=600, memory_limit=8192, scheduler=None, **build_options) -> list of rows

The inspector's figures of every model (files, or folders searched for
scene files) for every strategy and seed, in worker processes on this
machine, or on the workers of the Dask cluster whose scheduler is
scheduler="tcp://HOST:PORT", appended to `out` (.csv or .jsonl) as they
arrive; a study run again resumes. The same as the program bspmaze-study.)");
  m.def("read", &readScene, py::arg("path"), py::kw_only(), py::arg("up") = py::none(),
        py::arg("texture") = py::none(), py::arg("read_time_limit") = py::none(),
        py::arg("read_memory_limit") = py::none(),
        R"(Reads a scene file as the viewers do: in a reader process of its own,
under its time (seconds, default 60) and memory (MiB, default 8192) limits.
up "y" turns a +y-up model so that +z is up; texture names an image for a
model with texture coordinates and no texture. A file that cannot be read,
or a reader that crashes or reaches a limit, raises bspmaze.ReadError with
the programs' one-line reason; Ctrl+C ends the reader.)");
  m.def(
      "build",
      [](py::handle scene, py::object strategy, py::object maxDepth, py::object minSplit, py::object candidates,
         py::object seed, py::object balanceWeight, py::object cutWeight, py::object sahTraversal,
         py::object sahIntersection, bool sahStop, py::object config) {
        py::dict s;
        s["strategy"] = strategy;
        s["max_depth"] = maxDepth;
        s["min_split"] = minSplit;
        s["candidates"] = candidates;
        s["seed"] = seed;
        s["balance_weight"] = balanceWeight;
        s["cut_weight"] = cutWeight;
        s["sah_traversal_cost"] = sahTraversal;
        s["sah_intersection_cost"] = sahIntersection;
        s["sah_stop"] = sahStop;
        s["config"] = config;
        // Only a Scene object passed by the caller is kept as Tree.scene; a scene made from arrays
        // serves this build alone.
        return buildTree(scene, s, py::isinstance<Scene>(scene));
      },
      py::arg("scene"), py::kw_only(), py::arg("strategy") = py::none(), py::arg("max_depth") = py::none(),
      py::arg("min_split") = py::none(), py::arg("candidates") = py::none(), py::arg("seed") = py::none(),
      py::arg("balance_weight") = py::none(), py::arg("cut_weight") = py::none(),
      py::arg("sah_traversal_cost") = py::none(), py::arg("sah_intersection_cost") = py::none(),
      py::arg("sah_stop") = false, py::arg("config") = py::none(), kBuildDoc);
}
