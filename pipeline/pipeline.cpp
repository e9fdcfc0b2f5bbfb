/*
 * Carries a scene from file to partition. loadScene reads the file in this process, or has a
 * reader process harvest it, and wraps what arrives under an assembled root, with a callback
 * marker after the file's graph. partitionScene makes the --texture and --up changes once, makes
 * and seeds the tree, then harvests and builds while the marker and NodeWatch report progress and
 * split the timing. It then hands the root over, or assembles a fresh one, and emits.
 * partitionHarvested rebuilds from a kept harvest, and runPipeline chains loading and partitioning
 * without keeping the loaded graph.
 */
#include "pipeline/pipeline.h"

#include <Inventor/SoDB.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/VRMLnodes/SoVRMLPixelTexture.h>
#include <Inventor/VRMLnodes/SoVRMLTextureCoordinate.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>

#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "bsp/bsp_tree.h"
#include "harvest/harvested.h"
#include "harvest/harvest_wire.h"
#include "harvest/texture.h"
#include "io/scene_file.h"
#include "pipeline/build_progress.h"
#include "pipeline/reader_process.h"
#include "pipeline/scene_assembly.h"

namespace {

using Clock = std::chrono::steady_clock;

// The default argument is evaluated at each call, so omitting `end` measures up to the moment of
// the call.
double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

// An inert callback node placed after the file's graph: the harvest's
// traversal reaches it last, which tells the traversal from the build
// without touching the harvest.
struct LoadedScene::TraversalMarker {
  // Null outside a partition, so traversals by other actions pass the marker without effect.
  BspTree* tree = nullptr;
  PipelineObserver* observer = nullptr;
  // Only the first visit counts; later visits in the same harvest keep the first time.
  bool reached = false;
  Clock::time_point at{};

  // Runs inside the library's traversal, so it only records and reports; a coordCount of 300
  // reports 100 triangles.
  static void reachedBy(void* data, SoAction*) {
    TraversalMarker* m = static_cast<TraversalMarker*>(data);
    if (m->reached || m->tree == nullptr) return;
    m->reached = true;
    m->at = Clock::now();
    if (m->observer) m->observer->harvested(m->tree->harvestState().coordCount / 3);
  }
};

LoadedScene::LoadedScene() : marker(std::make_unique<TraversalMarker>()) {}

// The root holds the scene's only reference taken in holdLoaded; it is null once partitionScene
// has handed it to a built scene.
LoadedScene::~LoadedScene() {
  if (root) root->unref();
}

BuiltScene::~BuiltScene() {
  if (root) root->unref();
  // The body runs before members are destroyed, so the root is unreferenced before the tree goes
  // in any case.
  tree.reset();
}

void initSceneLibrary() {
  SoDB::init();
  SoVRMLImageTexture::setDelayFetchURL(FALSE);
}

namespace {

// A new loaded scene whose root is assembled and referenced; `loaded`
// (unreferenced) becomes its file separator, followed by the marker.
std::unique_ptr<LoadedScene> holdLoaded(SoSeparator* loaded) {
  auto scene = std::make_unique<LoadedScene>();
  scene->root = assembleSceneRoot(&scene->camera);
  // One reference, on the root; the children added below are kept alive through it.
  scene->root->ref();
  scene->root->addChild(loaded);
  scene->loaded = loaded;
  // Appended last under the file's separator, so a depth-first traversal reaches it after all of
  // the file's geometry.
  SoCallback* marker = new SoCallback;
  // The callback gets the address of the scene's own marker, which lives as long as the
  // LoadedScene.
  marker->setCallback(LoadedScene::TraversalMarker::reachedBy, scene->marker.get());
  loaded->addChild(marker);
  return scene;
}

}  // namespace

std::unique_ptr<LoadedScene> loadScene(const std::string& file, FileCheck check,
                                       PipelineObserver* observer, const ReadSettings& read) {
  initSceneLibrary();
  std::string problem;
  const bool readable = check == FileCheck::Strict ? checkSceneFile(file, problem)
                                                   : readableAsScene(file, problem);
  // A strict failure returns before the observer hears of any read.
  if (!readable && check == FileCheck::Strict) {
    SoSeparator* empty = new SoSeparator;
    // Shaped like an empty read, as the reader branch below is too.
    empty->addChild(new SoFile);
    auto scene = holdLoaded(empty);
    scene->file = file;
    scene->problem = problem;
    return scene;
  }
  // The reader process is used only when asked, when the file passed the check and when it is
  // named.
  const bool inReader = read.inReader && readable && !file.empty();
  // Unreadable or unnamed files are reported as interruptible, since nothing is read for them.
  if (observer) observer->reading(file, inReader || !readable || file.empty());
  const Clock::time_point start = Clock::now();
  if (inReader) {
    ReaderAnswer answer = readInReader(file, read, observer);
    // The graph stays behind in the reader; here the scene holds what an
    // empty read leaves.
    SoSeparator* empty = new SoSeparator;
    empty->addChild(new SoFile);
    auto scene = holdLoaded(empty);
    scene->file = file;
    scene->problem = answer.problem;
    scene->harvested = std::move(answer.harvest);
    scene->adjusted = true;  // the reader made the --texture and --up changes
    scene->traversalMs = answer.traversalMs;
    // The reader's traversal is counted as harvest time later, so it is taken out here: 500 ms in
    // all with 120 ms of traversal gives 380, clamped at zero.
    scene->readMs = std::max(0.0, msSince(start) - answer.traversalMs);
    if (observer) observer->read(*scene);
    return scene;
  }
  // A lenient file that failed the check is loaded under an empty name, so nothing is read from
  // it.
  SoSeparator* loaded = loadSceneFile(readable ? file : std::string(), &problem);
  const double readMs = msSince(start);
  auto scene = holdLoaded(loaded);
  scene->file = file;
  scene->readMs = readMs;
  scene->problem = problem;
  if (observer) observer->read(*scene);
  return scene;
}

// The node's extra reference comes from addChild; the scene has no file name, so no problem is
// reported later for missing triangles.
std::unique_ptr<LoadedScene> adoptScene(SoNode* node) {
  SoSeparator* loaded = new SoSeparator;
  loaded->addChild(node);
  return holdLoaded(loaded);
}

// Only the texture and up direction come from the overrides; every other read setting is kept.
ReadSettings readSettingsFor(const ReadSettings& read, const BuildOverrides& overrides) {
  ReadSettings r = read;
  r.texture = overrides.texture;
  r.up = overrides.up;
  return r;
}

unsigned decideSeed(const std::optional<unsigned>& given) {
  // The time is in seconds, so two runs started in the same second get the same seed.
  return given ? *given : static_cast<unsigned>(std::time(nullptr));
}

void adjustSceneGraph(SoSeparator* loaded, const std::string& textureFile, char up,
                      std::vector<std::string>& warnings) {
  if (!textureFile.empty()) {
    // A scene file's nodes sit under an SoFile, whose children the search
    // action passes by unless told otherwise.
    const SbBool searchedFiles = SoFile::getSearchOK();
    SoFile::setSearchOK(TRUE);
    auto holds = [&](SoType type) {
      SoSearchAction search;
      search.setType(type);
      // Searching all children also finds nodes that a normal traversal would skip.
      search.setSearchingAll(TRUE);
      search.apply(loaded);
      return search.getPath() != nullptr;
    };
    const bool textured = holds(SoTexture2::getClassTypeId()) ||
                          holds(SoVRMLImageTexture::getClassTypeId()) ||
                          holds(SoVRMLPixelTexture::getClassTypeId());
    const bool coordinates = holds(SoTextureCoordinate2::getClassTypeId()) ||
                             holds(SoVRMLTextureCoordinate::getClassTypeId());
    SoFile::setSearchOK(searchedFiles);
    // The cases are checked in order: the model's own texture, then missing coordinates, then a
    // kernel file. The first case that matches gives the only warning.
    if (textured) {
      warnings.push_back("the model has a texture of its own; --texture " + textureFile +
                         " is not applied");
    } else if (!coordinates) {
      warnings.push_back("the model has no texture coordinates; --texture " + textureFile +
                         " is not applied");
    } else if (kernelFile(textureFile)) {
      warnings.push_back("cannot read the image \"" + textureFile +
                         "\" of --texture: it is a file of the kernel (under /proc or /sys)");
    } else {
      SoTexture2* texture = new SoTexture2;
      texture->filename = textureFile.c_str();
      SbVec2s size(0, 0);
      int components = 0;
      // An empty image after the filename was set means the read failed.
      texture->image.getValue(size, components);
      if (size[0] <= 0 || size[1] <= 0) {
        // The node was never referenced; ref then unref deletes it.
        texture->ref();
        texture->unref();
        warnings.push_back("cannot read the image \"" + textureFile + "\" of --texture");
      } else {
        // Inserted first, so the texture applies to every shape that follows.
        loaded->insertChild(texture, 0);
      }
    }
  }
  if (up == 'y') {
    SoRotation* turn = new SoRotation;
    // A quarter turn about +x takes (0,1,0) to (0,0,1).
    turn->rotation.setValue(SbVec3f(1, 0, 0), static_cast<float>(M_PI / 2));
    // Inserted at index 0 after the texture, so the rotation ends up before it.
    loaded->insertChild(turn, 0);
  }
}

namespace {

void adjustLoaded(LoadedScene& scene, const BuildOverrides& o, std::vector<std::string>& warnings) {
  // A loaded scene that is kept and partitioned again must not get a second rotation or texture. A
  // scene from the reader is already adjusted, and a released scene has no graph.
  if (scene.adjusted || scene.loaded == nullptr) return;
  scene.adjusted = true;
  adjustSceneGraph(scene.loaded, o.texture, o.up, warnings);
}

// The tree's node observer: the build's progress, then the caller's.
struct NodeWatch {
  BuildProgress progress;
  PipelineObserver* observer;
  static void nodeBuilt(const BspTree& tree, void* data) {
    NodeWatch* w = static_cast<NodeWatch*>(data);
    // The progress is updated first, so the observer sees the node just reported already counted.
    w->progress.nodeBuilt(tree);
    // Never null here, because watch() sets the hooks only when there is an observer.
    w->observer->nodeBuilt(tree, w->progress);
  }
  static void busy(const BspTree&, void* data) { static_cast<NodeWatch*>(data)->observer->working(); }

  // Hooks the tree's reports to the observer, if there is one.
  void watch(BspTree& tree) {
    if (observer == nullptr) return;
    tree.onNodeBuilt = nodeBuilt;
    tree.onNodeBuiltUser = this;
    tree.onBusy = busy;
    tree.onBusyUser = this;
  }
  // The build is over: only the emission's work is reported from now on.
  static void built(BspTree& tree) {
    // The watch is a local of the partition while the tree outlives it, so its hooks are cleared
    // before the partition returns.
    tree.onNodeBuilt = nullptr;
    tree.onNodeBuiltUser = nullptr;
  }
  static void emitted(BspTree& tree) {
    tree.onBusy = nullptr;
    tree.onBusyUser = nullptr;
  }
};


// The run's tree in `built`: made (its constructor seeds the generator with
// the time), the seed planted (given, or the time as well), then the
// configuration and the overrides written into it once.
BspTree& makeTree(BuiltScene& built, const PipelineSettings& settings) {
  built.tree = std::make_unique<BspTree>();
  BspTree& tree = *built.tree;
  built.seedGiven = settings.overrides.seed.has_value();
  built.seed = decideSeed(settings.overrides.seed);
  // Replaces the time seed that the constructor planted, so a given seed makes the build
  // repeatable.
  std::srand(built.seed);
  configureTree(tree, *settings.config, settings.overrides);
  tree.useReferenceSelection = settings.referenceSelection;
  return tree;
}

// Emits the partition under the built scene's root, when the run emits.
void emitBuilt(BuiltScene& built, const PipelineSettings& settings, PipelineObserver* observer) {
  if (!settings.emission) return;
  if (observer) observer->emitting();
  const Clock::time_point emitStart = Clock::now();
  // Emission fills the root that was assembled or handed over beforehand; without it, the root
  // holds only the camera, light and hints.
  built.tree->buildScene(built.root);
  built.times.emitMs = msSince(emitStart);
}

// True when the tree draws triangles and every one of them is fully
// transparent: the picture would show nothing, without a word.
bool everythingTransparent(const BspTree& tree) {
  bool any = false;
  std::vector<const BspNode*> todo;
  if (tree.root) todo.push_back(tree.root);
  // The walk is depth-first over both children. It stops at the first transparency below 1, so
  // {1.0, 0.5} gives false.
  while (!todo.empty()) {
    const BspNode* node = todo.back();
    todo.pop_back();
    for (float t : node->leafMaterials.transparency) {
      if (t < 1.0f) return false;
      any = true;
    }
    if ((node->childFlags & HAS_FRONT) && node->front) todo.push_back(node->front);
    if ((node->childFlags & HAS_BACK) && node->back) todo.push_back(node->back);
  }
  // True only if at least one value was seen: a tree with no materials gives false, {1.0, 1.0}
  // gives true.
  return any;
}

void warnIfInvisible(const BspTree& tree, std::vector<std::string>& warnings) {
  if (everythingTransparent(tree))
    warnings.push_back("every material of the scene is fully transparent: the picture shows nothing");
}

// What the build's growth guard did (MAX_TRIANGLE_GROWTH), in one line.
void noteGrowthStop(const BspTree& tree, std::vector<std::string>& warnings) {
  // The product is widened to 64 bits so that large vertex counts cannot overflow the comparison.
  // In empty-leaves mode, growth past the factor is reported as a whole.
  if (tree.emptyLeaves && tree.bspVertexCount > int64_t(MAX_TRIANGLE_GROWTH) * tree.origVertexCount) {
    warnings.push_back("cutting the leaves empty grew the scene's " + std::to_string(tree.origVertexCount / 3) +
                       " triangles to " + std::to_string(tree.bspVertexCount / 3) + ", more than " +
                       std::to_string(MAX_TRIANGLE_GROWTH) + " times as many");
    return;
  }
  // Otherwise only nodes the guard left unsplit are reported, so a run gets at most one growth
  // warning.
  if (tree.stats.growthStopped == 0) return;
  warnings.push_back("cutting would have grown the scene's " + std::to_string(tree.origVertexCount / 3) +
                     " triangles past " + std::to_string(MAX_TRIANGLE_GROWTH) + " times as many: " +
                     std::to_string(tree.stats.growthStopped) + " node" +
                     (tree.stats.growthStopped == 1 ? " was" : "s were") + " left unsplit (the tree holds " +
                     std::to_string(tree.bspVertexCount / 3) + ")");
}

// The marker's hold on a tree, let go however the harvest ends.
struct MarkerHold {
  LoadedScene::TraversalMarker& marker;
  // The marker is reset on every exit, thrown or not, so later traversals of a kept graph find no
  // tree and do nothing.
  ~MarkerHold() { marker = LoadedScene::TraversalMarker(); }
};
}  // namespace

std::unique_ptr<BuiltScene> partitionScene(LoadedScene& scene, const PipelineSettings& settings,
                                           PipelineObserver* observer) {
  auto built = std::make_unique<BuiltScene>();
  built->file = scene.file;
  built->problem = scene.problem;
  built->times.readMs = scene.readMs;
  adjustLoaded(scene, settings.overrides, built->warnings);

  BspTree& tree = makeTree(*built, settings);

  LoadedScene::TraversalMarker& marker = *scene.marker;
  MarkerHold hold{marker};
  // The marker is cleared before use, because a loaded scene kept from an earlier build has it
  // marked as reached.
  marker = LoadedScene::TraversalMarker();
  marker.tree = &tree;
  marker.observer = observer;
  NodeWatch watch{BuildProgress(), observer};
  watch.watch(tree);
  std::shared_ptr<HarvestedScene> keep;
  // Without keepHarvest, the harvest gets a null pointer and nothing is collected.
  if (settings.keepHarvest) keep = std::make_shared<HarvestedScene>();
  const Clock::time_point harvestStart = Clock::now();
  if (scene.harvested) {
    // Harvested by the reader: the tree takes the state over (a copy when
    // the loaded scene is kept for more builds) and builds from it.
    tree.adoptHarvest(settings.keepLoaded ? copyHarvest(*scene.harvested)
                                          : std::move(scene.harvested));
    // No traversal runs here, so the marker never fires and the triangle count is reported
    // directly.
    if (observer) observer->harvested(tree.harvestState().coordCount / 3);
    const Clock::time_point buildStart = Clock::now();
    tree.buildHarvested(keep.get());
    // Harvest time is the reader's traversal plus the time taken to adopt its state.
    built->times.harvestMs = scene.traversalMs + msSince(harvestStart, buildStart);
    built->times.buildMs = msSince(buildStart);
  } else {
    tree.harvest(scene.loaded, keep.get());
    const Clock::time_point harvestEnd = Clock::now();
    // The marker splits the in-process harvest in two. With 900 ms in all and the marker reached
    // at 300 ms, the harvest gets 300 ms and the build 600 ms; if the marker is never reached, all
    // of it counts as build.
    const Clock::time_point traversalEnd = marker.reached ? marker.at : harvestStart;
    built->times.harvestMs = msSince(harvestStart, traversalEnd);
    built->times.buildMs = msSince(traversalEnd, harvestEnd);
  }
  NodeWatch::built(tree);
  noteGrowthStop(tree, built->warnings);
  if (observer) observer->built(tree);
  // The depth-ceiling warning applies only when leaves must be cut empty.
  if (tree.emptyLeaves && tree.stats.leavesWithInsideTriangles > 0)
    built->warnings.push_back("the depth ceiling of " + std::to_string(tree.maxBuildDepth) + " was reached: " +
                              std::to_string(tree.stats.leavesWithInsideTriangles) +
                              " leaves still hold triangles inside their cells");

  if (settings.keepLoaded) {
    // A fresh root leaves the loaded scene whole, so it can be partitioned again.
    built->root = assembleSceneRoot(&built->camera);
    built->root->ref();
  } else {
    // The harvest holds copies of everything it needs; the file's graph
    // goes, and the built scene takes the root over.
    releaseLoadedScene(scene.root, scene.loaded);
    scene.loaded = nullptr;
    built->root = scene.root;
    built->camera = scene.camera;
    // Nulled so that ~LoadedScene does not unreference the root now held by the built scene.
    scene.root = nullptr;
    scene.camera = nullptr;
  }

  emitBuilt(*built, settings, observer);
  NodeWatch::emitted(tree);
  warnIfInvisible(tree, built->warnings);
  // Reported only when no earlier problem explains the empty scene and a file was named, which
  // excludes scenes from adoptScene.
  if (built->problem.empty() && tree.origVertexCount == 0 && !scene.file.empty())
    built->problem = "scene file \"" + scene.file + "\" holds no triangles; the scene stays empty";
  built->harvested = std::move(keep);
  return built;
}

std::unique_ptr<BuiltScene> partitionHarvested(const BuiltScene& previous,
                                               const PipelineSettings& settings,
                                               PipelineObserver* observer) {
  // A previous scene built without keepHarvest has nothing to rebuild from.
  if (!previous.harvested) throw std::logic_error("partitionHarvested: no harvest was kept");
  const HarvestedScene& kept = *previous.harvested;
  auto built = std::make_unique<BuiltScene>();
  built->file = previous.file;
  built->problem = previous.problem;
  // Shared rather than copied, so the new scene can be rebuilt in its turn.
  built->harvested = previous.harvested;
  BspTree& tree = makeTree(*built, settings);

  NodeWatch watch{BuildProgress(), observer};
  // Reported before the hooks are set, since no traversal takes place here.
  if (observer) observer->harvested(kept.triangles());
  watch.watch(tree);
  const Clock::time_point buildStart = Clock::now();
  tree.harvestFrom(kept);
  // readMs and harvestMs stay zero for this scene.
  built->times.buildMs = msSince(buildStart);
  NodeWatch::built(tree);
  noteGrowthStop(tree, built->warnings);
  if (observer) observer->built(tree);

  // The previous scene keeps its own root, so a new one is always assembled.
  built->root = assembleSceneRoot(&built->camera);
  built->root->ref();
  emitBuilt(*built, settings, observer);
  NodeWatch::emitted(tree);
  warnIfInvisible(tree, built->warnings);
  return built;
}

std::unique_ptr<BuiltScene> runPipeline(const std::string& file, const PipelineSettings& settings,
                                        PipelineObserver* observer, FileCheck check) {
  std::unique_ptr<LoadedScene> scene =
      loadScene(file, check, observer, readSettingsFor(settings.read, settings.overrides));
  PipelineSettings once = settings;
  // The loaded scene is destroyed on return, so its graph is released and its root handed to the
  // built scene.
  once.keepLoaded = false;
  return partitionScene(*scene, once, observer);
}
