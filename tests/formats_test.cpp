// Reading models through Assimp and writing the displayed scene in every
// export format: counts, places, colours and textures survive the trip.
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "io/model_import.h"
#include "io/scene_file.h"
#include "pipeline/scene_assembly.h"
#include "io/scene_export.h"
#include "io/scene_output.h"
#include "pipeline/build_config.h"
#include "support/files.h"
#include "support/pipeline_check.h"

namespace {

const std::string kModels = "/usr/share/assimp/models";

bool haveModels() { return access((kModels + "/OBJ/spider.obj").c_str(), R_OK) == 0; }

// What Assimp itself makes of a file read triangulated: its triangles,
// counted once per placement of their mesh, and their box in world space.
struct AssimpView {
  long triangles = -1;
  SbBox3f box;
};

void walk(const aiScene& s, const aiNode& node, const aiMatrix4x4& parent, AssimpView& v) {
  const aiMatrix4x4 world = parent * node.mTransformation;
  for (unsigned i = 0; i < node.mNumMeshes; i++) {
    const aiMesh& mesh = *s.mMeshes[node.mMeshes[i]];
    for (unsigned f = 0; f < mesh.mNumFaces; f++) {
      if (mesh.mFaces[f].mNumIndices != 3) continue;
      v.triangles++;
      for (int k = 0; k < 3; k++) {
        const aiVector3D p = world * mesh.mVertices[mesh.mFaces[f].mIndices[k]];
        v.box.extendBy(SbVec3f(p.x, p.y, p.z));
      }
    }
  }
  for (unsigned i = 0; i < node.mNumChildren; i++) walk(s, *node.mChildren[i], world, v);
}

AssimpView assimpView(const std::string& file) {
  Assimp::Importer importer;
  AssimpView v;
  const aiScene* s = importer.ReadFile(file, aiProcess_Triangulate);
  if (!s || !s->mRootNode) return v;
  v.triangles = 0;
  walk(*s, *s->mRootNode, aiMatrix4x4(), v);
  return v;
}

// The distinct diffuse colours the triangles of a subgraph are drawn with,
// each on a 1/100 grid.
std::set<long> diffuseColours(SoNode* node) {
  std::set<long> colours;
  SoCallbackAction action;
  action.addTriangleCallback(
      SoShape::getClassTypeId(),
      [](void* data, SoCallbackAction* a, const SoPrimitiveVertex* v1, const SoPrimitiveVertex* v2,
         const SoPrimitiveVertex* v3) {
        for (const SoPrimitiveVertex* v : {v1, v2, v3}) {
          SbColor am, d, s, e;
          float sh, tr;
          a->getMaterial(am, d, s, e, sh, tr, v->getMaterialIndex());
          auto q = [](float x) { return std::lround(x * 100.0f); };
          static_cast<std::set<long>*>(data)->insert(q(d[0]) * 1000000 + q(d[1]) * 1000 + q(d[2]));
        }
      },
      &colours);
  action.apply(node);
  return colours;
}

void expectBoxNear(const SbBox3f& got, const SbBox3f& want) {
  const float tolerance = 1e-4f * std::max(1.0f, (want.getMax() - want.getMin()).length());
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(got.getMin()[i], want.getMin()[i], tolerance) << "axis " << i;
    EXPECT_NEAR(got.getMax()[i], want.getMax()[i], tolerance) << "axis " << i;
  }
}

struct Loaded {
  SoSeparator* node;
  std::string problem;
  Loaded(const std::string& file) {
    loadSceneAsViewer("")->unref();  // initialises the library as the programs do
    node = loadSceneFile(file, &problem);
    node->ref();
  }
  ~Loaded() { node->unref(); }
};

// ---- Reading ---------------------------------------------------------------

struct ModelCase {
  const char* file;   // below the models folder
  bool textured;      // every triangle has an image
  bool coloured;      // per-vertex colours: many diffuse colours
};

class ModelFiles : public ::testing::TestWithParam<ModelCase> {};

// Each format's triangles arrive as Assimp counts them, where its node tree
// places them, with their textures and colours.
TEST_P(ModelFiles, ReadAsAssimpSeesThem) {
  if (!haveModels()) GTEST_SKIP() << "assimp-testmodels is not installed";
  const ModelCase& c = GetParam();
  const std::string file = kModels + "/" + c.file;
  const AssimpView want = assimpView(file);
  ASSERT_GT(want.triangles, 0) << file;

  Loaded loaded(file);
  EXPECT_EQ(loaded.problem, "");
  const SceneCensus census = takeCensus(loaded.node);
  EXPECT_EQ(census.triangles, want.triangles);
  expectBoxNear(census.finiteBox, want.box);
  if (c.textured) {
    EXPECT_EQ(census.texturedTriangles, census.triangles);
    EXPECT_FALSE(census.images.empty());
  }
  if (c.coloured) {
    EXPECT_GT(diffuseColours(loaded.node).size(), 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ModelFiles,
    ::testing::Values(ModelCase{"OBJ/spider.obj", true, false},
                      ModelCase{"OBJ/cube_with_vertexcolors.obj", false, true},
                      ModelCase{"STL/Spider_ascii.stl", false, false},
                      ModelCase{"STL/Spider_binary.stl", false, false},
                      ModelCase{"PLY/cube_uv.ply", false, false},
                      ModelCase{"glTF2/BoxTextured-glTF/BoxTextured.gltf", true, false},
                      ModelCase{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", true, false},
                      ModelCase{"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", true, false},
                      ModelCase{"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", false,
                                false},
                      ModelCase{"Collada/duck.dae", true, false},
                      ModelCase{"Collada/teapot_instancenodes.DAE", false, false},
                      ModelCase{"3DS/fels.3ds", false, false},
                      ModelCase{"FBX/box.fbx", false, false},
                      ModelCase{"OFF/Wuson.off", false, false}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
      std::string name = info.param.file;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// One unit triangle placed three times: moved by (10, 0, 0), scaled by 2
// and, below the scaled node, moved again by (0, 0, -5) (scaled to -10).
TEST(ModelRead, GltfNodeTransformsPlaceTheirMeshes) {
  TempDir dir;
  const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string buffer(reinterpret_cast<const char*>(points), sizeof points);
  const std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0,
    "scenes": [{"nodes": [0, 1]}],
    "nodes": [{"mesh": 0, "translation": [10, 0, 0]},
              {"mesh": 0, "scale": [2, 2, 2], "children": [2]},
              {"mesh": 0, "translation": [0, 0, -5]}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)" +
                           base64(buffer) + R"("}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                   "min": [0, 0, 0], "max": [1, 1, 0]}]})";
  Loaded loaded(dir.write("three.gltf", gltf));
  EXPECT_EQ(loaded.problem, "");
  const SceneCensus census = takeCensus(loaded.node);
  EXPECT_EQ(census.triangles, 3);
  expectBoxNear(census.finiteBox, SbBox3f(0, 0, -10, 11, 2, 0));
}

const char* const kObjTriangles = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";
const char* const kInventorTriangle =
    "#Inventor V2.1 ascii\nCoordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\nFaceSet {}\n";

// The reader is chosen by the file's content; what neither reads gets one
// line naming the file and the reason.
TEST(ModelRead, ChosenByContentAndRefusedWithAReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    long triangles;
    const char* problem;  // a part of the expected line, "" when readable
  };
  const Case cases[] = {
      {"model", kObjTriangles, 2, ""},
      {"model.dat", kObjTriangles, 2, ""},
      {"scene.obj", kInventorTriangle, 1, ""},
      {"cube.stl", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float "
                   "y\nproperty float z\nelement face 1\nproperty list uchar int "
                   "vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       1, ""},
      {"junk.xyz", std::string("\x01\x02\x03 nothing a reader knows \xff\xfe", 28), 0,
       "it is not a scene format this program reads (Inventor, VRML"},
      {"bad.obj", "v 0 0 0\nf 1 2 3\n", 0, "bad.obj\": "},
      // The model reader's words come after what they mean for the file.
      {"comment.obj", "# nothing here\n", 0,
       "the file holds no mesh (the model reader: OBJ-file is too small.)"},
      {"points.obj", "v 0 0 0\nv 1 0 0\n", 0, "the file holds no triangles (the model reader: "},
      {"empty.stl", "solid x\nendsolid x\n", 0, "the file holds no triangles (the model reader: "},
      // (A cut ASCII STL says so too, but the model reader leaks there.)
      {"cut.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n", 0, "the file ends early (the model reader: "},
      // Counts no file of this size can hold: refused before the reader
      // allocates for them (it would read for minutes).
      {"huge.off", "OFF\n3535352353 6 0\n-0.5 -0.5 0.5\n0.5 -0.5 0.5\n", 0,
       "OFF header announces more vertices"},
      // A damaged header line makes the reader's own triangulation fail an
      // internal check, which would abort the program.
      {"damaged.ply", readFile(std::string(BSPMAZE_SOURCE_DIR) +
                                "/fuzz/known-library-crashes/assimp-ply-triangulate-assert.ply"),
       0, "internal check failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded loaded(dir.write(c.name, c.bytes));
    EXPECT_EQ(takeCensus(loaded.node).triangles, c.triangles);
    if (*c.problem) {
      EXPECT_EQ(loaded.problem.rfind("cannot read scene file \"" + (dir / c.name) + "\": ", 0), 0u)
          << loaded.problem;
      EXPECT_NE(loaded.problem.find(c.problem), std::string::npos) << loaded.problem;
      EXPECT_EQ(loaded.problem.find('\n'), std::string::npos);
    } else {
      EXPECT_EQ(loaded.problem, "");
    }
  }
  Loaded missing(dir / "nothing.obj");
  EXPECT_NE(missing.problem.find("nothing.obj\": No such file"), std::string::npos);
  // The program's one line is all that is said: the scene library's own
  // read errors about the same file would only repeat it.
  for (const char* name : {"nothing.iv", "empty.iv"}) {
    if (std::string(name) == "empty.iv") dir.write(name, "");
    const ProgramResult r = runProgram(BSPMAZE_BIN_DIR "/bspmaze-inspect", {"--quiet", dir / name});
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("bspmaze-inspect: cannot read scene file", 0), 0u) << r.err;
  }
  Loaded directory(dir / ".");
  EXPECT_NE(directory.problem.find("it is a directory"), std::string::npos);
}

// Per-vertex colours of a PLY become per-vertex diffuse colours.
TEST(ModelRead, PlyVertexColoursAreDrawn) {
  TempDir dir;
  Loaded loaded(dir.write("colours.ply",
                          "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                          "property float y\nproperty float z\nproperty uchar red\n"
                          "property uchar green\nproperty uchar blue\nelement face 1\n"
                          "property list uchar int vertex_indices\nend_header\n"
                          "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n"));
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(diffuseColours(loaded.node), (std::set<long>{100000000, 100000, 100}));
}

// ---- Seen in a snapshot -------------------------------------------------

// The displayed scene rendered offscreen, as RGB pixels; empty when this
// machine has no offscreen context.
std::vector<unsigned char> snapshot(SoSeparator* loaded, const BuildConfig& config) {
  auto run = harvestWith(loaded, config, 3);
  emitScene(*run);
  std::string png, error;
  if (!sceneAsPng(run->root, 160, 120, png, error)) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<unsigned char> rgb;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  }
  return rgb;
}

// A texture changes most of the pixels the model covers, against the same
// build (same tints) drawn without textures.
TEST(ModelSnapshot, TexturedObjAndGltfShowTheirTextures) {
  if (!haveModels()) GTEST_SKIP() << "assimp-testmodels is not installed";
  BuildConfig plain = configs::reference;
  plain.emission.texturedGroups = false;
  for (const char* file : {"OBJ/spider.obj", "glTF2/BoxTextured-glTF/BoxTextured.gltf"}) {
    SCOPED_TRACE(file);
    Loaded loaded(kModels + "/" + file);
    const auto textured = snapshot(loaded.node, configs::reference);
    if (textured.empty()) GTEST_SKIP() << "no offscreen rendering here";
    const auto flat = snapshot(loaded.node, plain);
    ASSERT_EQ(textured.size(), flat.size());
    long covered = 0, changed = 0;
    for (size_t i = 0; i + 2 < flat.size(); i += 3) {
      if (flat[i] == 51 && flat[i + 1] == 51 && flat[i + 2] == 51) continue;  // background
      covered++;
      int most = 0;
      for (int c = 0; c < 3; c++) most = std::max(most, std::abs(textured[i + c] - flat[i + c]));
      changed += most > 24;
    }
    EXPECT_GT(covered, 500);
    EXPECT_GT(changed, covered / 3) << changed << " of " << covered;
  }
}

// The program that draws vertex colours shows the PLY's red, green and blue
// corners.
TEST(ModelSnapshot, VertexColouredPlyShowsItsColours) {
  TempDir dir;
  Loaded loaded(dir.write("colours.ply",
                          "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                          "property float x\nproperty float y\nproperty float z\n"
                          "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                          "element face 1\nproperty list uchar int vertex_indices\nend_header\n" +
                              [] {
                                std::string b;
                                const float p[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
                                for (int v = 0; v < 3; v++) {
                                  b.append(reinterpret_cast<const char*>(p[v]), 12);
                                  for (int c = 0; c < 3; c++) b += char(c == v ? 255 : 0);
                                }
                                const int32_t face[3] = {0, 1, 2};
                                b += char(3);
                                b.append(reinterpret_cast<const char*>(face), 12);
                                return b;
                              }()));
  ASSERT_EQ(loaded.problem, "");
  const auto rgb = snapshot(loaded.node, configs::unpartitioned);
  if (rgb.empty()) GTEST_SKIP() << "no offscreen rendering here";
  bool seen[3] = {false, false, false};
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    for (int c = 0; c < 3; c++)
      if (rgb[i + c] > 80 + std::max(rgb[i + (c + 1) % 3], rgb[i + (c + 2) % 3])) seen[c] = true;
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << seen[0] << seen[1] << seen[2];
}

// ---- Writing ---------------------------------------------------------------

// The textured duck (one texture, a partition of several leaves, the plane
// overlay attached) written in every format and read back.
TEST(ModelExport, EveryFormatReadsBackWithTheDisplayedTriangles) {
  if (!haveModels()) GTEST_SKIP() << "assimp-testmodels is not installed";
  Loaded source(kModels + "/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
  ASSERT_EQ(source.problem, "");
  const SceneCensus census = takeCensus(source.node);
  auto run = harvestWith(source.node, STRATEGY_EXHAUSTIVE, /*showPlanes=*/true, 7);
  emitScene(*run);
  const PipelineSummary shown = checkPipeline(*run, census);
  ASSERT_TRUE(shown.overlayAttached);
  const long displayed = shown.drawn + shown.overlayFaces;
  const std::set<long> tints = diffuseColours(run->root);
  ASSERT_GT(tints.size(), 1u);

  for (const std::string& ext : exportExtensions()) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string path = dir / ("out" + ext);
    std::string error;
    ASSERT_TRUE(exportScene(run->root, path, error)) << error;
    Loaded back(path);
    EXPECT_EQ(back.problem, "");
    const SceneCensus got = takeCensus(back.node);
    EXPECT_EQ(got.triangles, displayed);
    expectBoxNear(got.finiteBox, shown.shownBox);
    if (ext != ".stl") {
      EXPECT_EQ(diffuseColours(back.node), tints);
    }
    if (ext != ".stl" && ext != ".ply") {
      EXPECT_EQ(got.texturedTriangles, shown.texturedDrawn);
    }
    // Only the model, its companion files and the texture beside it.
    const int expected = ext == ".obj" || ext == ".gltf" ? 3 : ext == ".wrl" || ext == ".ply" ? 2 : 1;
    EXPECT_EQ(dir.entries().size(), static_cast<size_t>(expected));
  }
}

TEST(ModelExport, UnknownExtensionWritesNothing) {
  TempDir dir;
  SoDB::init();
  SoSeparator* root = new SoSeparator;
  root->ref();
  std::string error;
  EXPECT_FALSE(exportScene(root, dir / "scene.fbx", error));
  EXPECT_NE(error.find(".iv, .wrl, .obj, .ply, .stl, .glb, .gltf"), std::string::npos) << error;
  EXPECT_EQ(dir.entries().size(), 0u);
  EXPECT_TRUE(isExportable(dir / "SCENE.GLB"));
  root->unref();
}

}  // namespace
