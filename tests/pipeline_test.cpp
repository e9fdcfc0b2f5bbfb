// The one run of a scene: what its observer hears and when, the seed it
// plants, a run stopped part way, a loaded scene built again, and the
// changes --texture and --up make to the graph before the harvest.
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/tree_signature.h"
#include "bsp/bsp_tree.h"
#include "pipeline/build_progress.h"
#include "harvest/harvested.h"
#include "harvest/texture.h"
#include "pipeline/pipeline.h"
#include "pipeline/scene_assembly.h"
#include "scene/bsp_switch.h"
#include "support/bad_scenes.h"
#include "support/files.h"

namespace {

const std::string kMaze = BSPMAZE_SOURCE_DIR "/scenes/bludiste.wrl";

long drawnTriangles(const BspNode* n) {
  if (n->childFlags == 0) return static_cast<long>(n->leafTriangles.size() / 3);
  long t = 0;
  if (n->childFlags & HAS_FRONT) t += drawnTriangles(n->front);
  if (n->childFlags & HAS_BACK) t += drawnTriangles(n->back);
  return t;
}

// Writes down what it hears; throws from the node numbered `stopAt`.
struct Recorder : PipelineObserver {
  std::vector<std::string> phases;
  int nodes = 0;
  int stopAt = -1;
  long placed = 0, total = 0;
  void reading(const std::string&, bool) override { phases.push_back("reading"); }
  void read(const LoadedScene&) override { phases.push_back("read"); }
  void harvested(int) override { phases.push_back("harvested"); }
  void nodeBuilt(const BspTree&, const BuildProgress& progress) override {
    if (++nodes == stopAt) throw 42;
    if (nodes == 1) phases.push_back("nodes");
    placed = progress.placed();
    total = progress.total();
  }
  void built(const BspTree&) override { phases.push_back("built"); }
  void emitting() override { phases.push_back("emitting"); }
};

TEST(Pipeline, ObserverHearsEachPhaseInOrderAndTheProgressEndsComplete) {
  Recorder recorder;
  PipelineSettings settings;
  settings.overrides.seed = 3;
  const auto built = runPipeline(kMaze, settings, &recorder);
  EXPECT_EQ(recorder.phases,
            (std::vector<std::string>{"reading", "read", "harvested", "nodes", "built", "emitting"}));
  EXPECT_EQ(recorder.nodes, built->tree->nodeCount);
  // Every triangle that reached a leaf was counted once, when its leaf was
  // reported.
  EXPECT_EQ(recorder.placed, drawnTriangles(built->tree->root));
  EXPECT_EQ(recorder.total, built->tree->bspVertexCount / 3);
  EXPECT_TRUE(built->problem.empty()) << built->problem;
  EXPECT_GT(built->times.buildMs, 0);
  EXPECT_GE(built->root->findChild(built->tree->root->switchNode), 3) << "after camera, light, hints";
}

TEST(Pipeline, PlantsTheGivenSeedOrTheTimeOnce) {
  PipelineSettings settings;
  settings.overrides.strategy = STRATEGY_SAMPLED;
  settings.overrides.seed = 11;
  const auto a = runPipeline(kMaze, settings);
  const int nextA = std::rand();
  const auto b = runPipeline(kMaze, settings);
  const int nextB = std::rand();
  EXPECT_TRUE(a->seedGiven);
  EXPECT_EQ(a->seed, 11u);
  EXPECT_EQ(treeSignature(*a->tree), treeSignature(*b->tree));
  EXPECT_EQ(nextA, nextB) << "the same draws from the generator, colours included";

  settings.overrides.seed.reset();
  const unsigned before = static_cast<unsigned>(std::time(nullptr));
  const auto c = runPipeline(kMaze, settings);
  const unsigned after = static_cast<unsigned>(std::time(nullptr));
  EXPECT_FALSE(c->seedGiven);
  EXPECT_GE(c->seed, before) << "the time";
  EXPECT_LE(c->seed, after) << "the time";
}

TEST(Pipeline, AStoppedRunLeavesTheLoadedSceneToBuildAgain) {
  const auto scene = loadScene(kMaze);
  PipelineSettings settings;
  settings.overrides.seed = 5;
  settings.keepLoaded = true;
  const auto reference = partitionScene(*scene, settings);
  for (int stopAt : {1, 7}) {
    Recorder stopper;
    stopper.stopAt = stopAt;
    EXPECT_THROW(partitionScene(*scene, settings, &stopper), int) << "stopped at node " << stopAt;
  }
  const auto again = partitionScene(*scene, settings);
  EXPECT_EQ(treeSignature(*again->tree), treeSignature(*reference->tree));
  EXPECT_EQ(again->tree->bspVertexCount, reference->tree->bspVertexCount);
}

TEST(Pipeline, SaysWhyASceneIsEmpty) {
  TempDir dir;
  const std::string empty = dir.write("empty.iv", "#Inventor V2.1 ascii\n\nSeparator {}\n");
  const auto none = runPipeline(empty, PipelineSettings());
  EXPECT_EQ(none->tree->origVertexCount, 0);
  EXPECT_NE(none->problem.find("holds no triangles"), std::string::npos) << none->problem;

  const auto missing = loadScene(dir / "missing.wrl", FileCheck::Strict);
  EXPECT_NE(missing->problem.find("missing.wrl"), std::string::npos) << missing->problem;
  const auto directory = loadScene(dir.path(), FileCheck::Strict);
  EXPECT_NE(directory->problem.find("directory"), std::string::npos) << directory->problem;
}

}  // namespace

namespace {

// The scene as the library writes it: every node, field and texture.
std::string writtenScene(SoNode* root) {
  SoOutput out;
  out.setBuffer(std::malloc(1024), 1024, std::realloc);
  SoWriteAction write(&out);
  write.apply(root);
  void* buffer = nullptr;
  size_t size = 0;
  out.getBuffer(buffer, size);
  std::string text(static_cast<char*>(buffer), size);
  std::free(buffer);
  return text;
}

// Rebuilding from the kept harvest gives the very tree, title and emitted
// scene a fresh run of the file gives, with any settings; the kept harvest
// costs well under 200 bytes a triangle.
TEST(Pipeline, ARebuildFromTheKeptHarvestEqualsAFreshRun) {
  PipelineSettings keep;
  keep.overrides.seed = 11;
  keep.keepHarvest = true;
  const auto first = runPipeline(kMaze, keep);
  ASSERT_TRUE(first->harvested);
  const int triangles = first->tree->origVertexCount / 3;
  ASSERT_GT(triangles, 0);
  EXPECT_LE(first->harvested->bytes(), 200u * triangles) << first->harvested->bytes();
  for (unsigned seed : {11u, 12u}) {
    for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED}) {
      PipelineSettings s;
      s.overrides.seed = seed;
      s.overrides.strategy = strategy;
      s.overrides.maxDepth = 7;
      const auto fresh = runPipeline(kMaze, s);
      const int drawnFresh = std::rand();
      const auto again = partitionHarvested(*first, s);
      const int drawnAgain = std::rand();
      SCOPED_TRACE("seed " + std::to_string(seed) + ", strategy " + std::to_string(strategy));
      EXPECT_EQ(treeSignature(*again->tree), treeSignature(*fresh->tree));
      EXPECT_EQ(sceneTitle(*again->tree), sceneTitle(*fresh->tree));
      EXPECT_EQ(writtenScene(again->root), writtenScene(fresh->root));
      EXPECT_EQ(drawnAgain, drawnFresh) << "the colours drew as many numbers";
      EXPECT_EQ(again->harvested, first->harvested);
    }
  }
}

}  // namespace

// ------------------------------------------ --texture and --up on the graph

namespace {

// The two ways the programs read a file: here, and in the reader process,
// which makes the --texture and --up changes on the graph it reads and
// says what it could not apply on standard error.
struct Reading {
  const char* name;
  ReadSettings read;
};

std::vector<Reading> readings() {
  ReadSettings reader = readerProcess();
  reader.readerProgram = BSPMAZE_BIN_DIR "/bspmaze-reader";
  return {{"in this process", ReadSettings()}, {"in the reader", reader}};
}

struct Adjusted {
  std::unique_ptr<BuiltScene> built;
  std::string said;  // warnings of the run, and the reader's standard error
};

Adjusted runAdjusted(const std::string& file, const Reading& reading, const std::string& texture,
                     char up) {
  PipelineSettings settings;
  settings.read = reading.read;
  settings.overrides.seed = 1;
  settings.overrides.texture = texture;
  settings.overrides.up = up;
  testing::internal::CaptureStderr();
  Adjusted a;
  a.built = runPipeline(file, settings, nullptr, FileCheck::Strict);
  a.said = testing::internal::GetCapturedStderr();
  for (const std::string& w : a.built->warnings) a.said += w + "\n";
  return a;
}

// One triangle with texture coordinates, no material file.
const char* kObjWithUv =
    "v 1 0 0\nv 0 2 0\nv 0 0 3\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
const char* kObjWithoutUv = "v 1 0 0\nv 0 2 0\nv 0 0 3\nf 1 2 3\n";
// The same as an Inventor file, read through an SoFile node.
const char* kIvWithUv =
    "#Inventor V2.1 ascii\n\nSeparator {\n  TextureCoordinate2 { point [0 0, 1 0, 0 1] }\n"
    "  Coordinate3 { point [1 0 0, 0 2 0, 0 0 3] }\n  FaceSet { numVertices 3 }\n}\n";
// A triangle with coordinates and an image of its own, one green texel.
const char* kIvWithTexture =
    "#Inventor V2.1 ascii\n\nSeparator {\n  Texture2 { image 1 1 3 0x00ff00 }\n"
    "  TextureCoordinate2 { point [0 0, 1 0, 0 1] }\n"
    "  Coordinate3 { point [1 0 0, 0 2 0, 0 0 3] }\n  FaceSet { numVertices 3 }\n}\n";

// A 2 x 3 RGB picture, every byte different; rows top first as in the file.
std::vector<unsigned char> pictureRows() {
  std::vector<unsigned char> rgb(2 * 3 * 3);
  for (size_t k = 0; k < rgb.size(); k++) rgb[k] = static_cast<unsigned char>(10 * k + 5);
  return rgb;
}

std::string writePicture(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 3;
  png.format = PNG_FORMAT_RGB;
  const std::vector<unsigned char> rgb = pictureRows();
  EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) << png.message;
  return path;
}

// The texture of the one leaf's triangles.
const Texture& leafTexture(const BspTree& tree) {
  const std::vector<const BspNode*> leaves = badscenes::leavesOf(tree);
  EXPECT_EQ(leaves.size(), 1u);
  EXPECT_FALSE(leaves.front()->leafTextureIndices.empty());
  return *tree.textures().at(static_cast<size_t>(leaves.front()->leafTextureIndices.front()));
}

// A build the growth guard stopped says so among the run's warnings,
// which the inspector and the viewers print; a build it did not stop says
// nothing.
TEST(Pipeline, SaysWhenTheGrowthGuardStoppedTheBuild) {
  // 200 copies of one triangle in z = 0 under 200 small upright ones: every
  // split cuts the whole stack.
  std::string points, faces;
  auto add = [&](float x, float y, float z) {
    points += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + ",\n";
  };
  std::srand(4);
  auto unit = [] { return float(std::rand()) / float(RAND_MAX); };
  for (int t = 0; t < 200; ++t) {
    const float x = 12 * unit() - 6, y = 12 * unit() - 6, z = 0.5f + unit(), a = 3.1f * unit();
    add(x - 0.6f * std::cos(a), y - 0.6f * std::sin(a), z);
    add(x + 0.6f * std::cos(a), y + 0.6f * std::sin(a), z);
    add(x, y, z + 0.8f);
  }
  for (int k = 0; k < 200; ++k) add(-10, -10, 0), add(10, -10, 0), add(0, 10, 0);
  for (int t = 0; t < 400; ++t)
    faces += std::to_string(3 * t) + "," + std::to_string(3 * t + 1) + "," + std::to_string(3 * t + 2) + ",-1,\n";
  TempDir dir;
  const std::string file = dir.write("stack.iv", "#Inventor V2.1 ascii\n\nSeparator {\n Coordinate3 { point [\n" +
                                                      points + "] }\n IndexedFaceSet { coordIndex [\n" + faces +
                                                      "] }\n}\n");
  PipelineSettings settings;
  settings.emission = false;
  settings.overrides.strategy = STRATEGY_SAH;
  settings.overrides.maxDepth = 20;
  const auto built = runPipeline(file, settings);
  ASSERT_EQ(built->tree->origVertexCount / 3, 400);
  ASSERT_GT(built->tree->stats.growthStopped, 0);
  EXPECT_LE(built->tree->bspVertexCount / 3, MAX_TRIANGLE_GROWTH * 400);
  ASSERT_EQ(built->warnings.size(), 1u);
  EXPECT_NE(built->warnings[0].find("past 16 times"), std::string::npos) << built->warnings[0];
  EXPECT_NE(built->warnings[0].find("400 triangles"), std::string::npos) << built->warnings[0];

  settings.overrides.sahStop = true;
  const auto stopped = runPipeline(file, settings);
  EXPECT_EQ(stopped->tree->stats.growthStopped, 0);
  EXPECT_TRUE(stopped->warnings.empty());
}

}  // namespace

// --up y turns +y to +z (a rotation of a quarter turn about x: y to z, z
// to -y); --up z leaves the model as it is. The harvested corners show it.
TEST(SceneAdjustments, UpYTurnsTheModelSoThatZIsUp) {
  TempDir dir;
  const std::string obj = dir.write("tri.obj", kObjWithoutUv);
  const struct {
    char up;
    std::vector<SbVec3f> corners;
  } cases[] = {
      {'z', {SbVec3f(1, 0, 0), SbVec3f(0, 2, 0), SbVec3f(0, 0, 3)}},
      {'y', {SbVec3f(1, 0, 0), SbVec3f(0, 0, 2), SbVec3f(0, -3, 0)}},
  };
  for (const Reading& reading : readings())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reading.name) + ", --up " + c.up);
      const Adjusted a = runAdjusted(obj, reading, "", c.up);
      ASSERT_EQ(a.built->tree->origVertexCount, 3) << a.built->problem;
      const auto leaves = badscenes::leavesOf(*a.built->tree);
      ASSERT_EQ(leaves.size(), 1u);
      ASSERT_EQ(leaves.front()->leafTriangles.size(), 3u);
      for (size_t k = 0; k < 3; k++) {
        const SbVec3f& p = *leaves.front()->leafTriangles[k];
        EXPECT_LT((p - c.corners[k]).length(), 1e-5f)
            << "corner " << k << ": " << p[0] << " " << p[1] << " " << p[2];
      }
    }
}

// --texture goes to a model with texture coordinates and no image of its
// own; otherwise the model stays as it is and the run says why, as it does
// for an image that cannot be read.
TEST(SceneAdjustments, TextureOnlyWhereItCanApplyAndSaysWhyNot) {
  TempDir dir;
  const std::string withUv = dir.write("uv.obj", kObjWithUv);
  const std::string ivWithUv = dir.write("uv.iv", kIvWithUv);
  const std::string withoutUv = dir.write("plain.obj", kObjWithoutUv);
  const std::string ownImage = dir.write("own.iv", kIvWithTexture);
  const std::string picture = writePicture(dir / "picture.png");
  const std::string notAnImage = dir.write("notes.png", "not a picture\n");
  const struct {
    const char* what;
    std::string scene, texture;
    int width, height, components;  // of the leaf's texture
    const char* said;               // nullptr: nothing
  } cases[] = {
      {"coordinates, no image", withUv, picture, 2, 3, 3, nullptr},
      {"coordinates, no image, an Inventor file", ivWithUv, picture, 2, 3, 3, nullptr},
      {"no coordinates", withoutUv, picture, 0, 0, 0, "has no texture coordinates"},
      {"an image of its own", ownImage, picture, 1, 1, 3, "has a texture of its own"},
      {"a missing image file", withUv, dir / "missing.png", 0, 0, 0, "cannot read the image"},
      {"a file that is no image", withUv, notAnImage, 0, 0, 0, "cannot read the image"},
  };
  for (const Reading& reading : readings())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reading.name) + ", " + c.what);
      const Adjusted a = runAdjusted(c.scene, reading, c.texture, 'z');
      ASSERT_EQ(a.built->tree->origVertexCount, 3) << a.built->problem;
      const Texture& t = leafTexture(*a.built->tree);
      EXPECT_EQ(t.size[0], c.width);
      EXPECT_EQ(t.size[1], c.height);
      EXPECT_EQ(t.components, c.components);
      if (c.said) {
        EXPECT_NE(a.said.find(c.said), std::string::npos) << a.said;
        EXPECT_NE(a.said.find(c.texture), std::string::npos) << "names the file: " << a.said;
      } else {
        EXPECT_EQ(a.said.find("--texture"), std::string::npos) << a.said;
      }
      if (c.width == 2) {
        // The picture's own texels, rows bottom-up as the library keeps them.
        const std::vector<unsigned char> rows = pictureRows();
        std::vector<unsigned char> bottomUp;
        for (int row = 2; row >= 0; row--)
          bottomUp.insert(bottomUp.end(), rows.begin() + row * 6, rows.begin() + row * 6 + 6);
        EXPECT_EQ(std::vector<unsigned char>(t.image, t.image + t.byteCount()), bottomUp);
      }
    }
}

// An OBJ's materials as the common tools read their MTL: d decides where it
// is given; Tr alone is the transparency, unless that would hide every
// material (a mesh editor's "Tr 1" means opaque); a model that is fully
// transparent all the same is said to show nothing.
TEST(SceneAdjustments, MtlOpacityFollowsTheCommonToolsAndAnInvisibleModelIsSaid) {
  const char* kTwoTriangles =
      "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
      "usemtl a\nf 1 2 3\nusemtl b\nf 1 2 4\n";
  const struct {
    const char* what;
    const char* mtl;
    float a, b;  // transparency of the two materials' triangles
    bool said;   // the run says that nothing shows
  } cases[] = {
      {"Tr 1 everywhere, as a mesh editor writes opaque", "newmtl a\nTr 1.000000\nnewmtl b\nTr 1\n",
       0.0f, 0.0f, false},
      {"d decides over Tr", "newmtl a\nd 0.5\nTr 1\nnewmtl b\nd 1\nTr 0.75\n", 0.5f, 0.0f, false},
      {"Tr alone beside a visible material", "newmtl a\nTr 0.25\nnewmtl b\n", 0.25f, 0.0f, false},
      {"Tr 1 beside a visible material", "newmtl a\nTr 1\nnewmtl b\nd 1\n", 1.0f, 0.0f, false},
      {"d 0 everywhere", "newmtl a\nd 0\nnewmtl b\nd 0.0\n", 1.0f, 1.0f, true},
  };
  for (const Reading& reading : readings())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(reading.name) + ", " + c.what);
      TempDir dir;
      dir.write("m.mtl", c.mtl);
      const std::string obj = dir.write("model.obj", kTwoTriangles);
      const Adjusted a = runAdjusted(obj, reading, "", 'z');
      ASSERT_EQ(a.built->tree->origVertexCount, 6) << a.built->problem;
      std::vector<float> seen;
      for (const BspNode* leaf : badscenes::leavesOf(*a.built->tree))
        for (size_t k = 0; k < leaf->leafTriangles.size(); k += 3) {
          // The triangle of material b reaches z = 1.
          const bool b = (*leaf->leafTriangles[k])[2] + (*leaf->leafTriangles[k + 1])[2] +
                             (*leaf->leafTriangles[k + 2])[2] > 0.5f;
          EXPECT_FLOAT_EQ(leaf->leafMaterials.transparency[k], b ? c.b : c.a) << (b ? "b" : "a");
        }
      EXPECT_EQ(a.said.find("fully transparent") != std::string::npos, c.said) << a.said;
    }
}
