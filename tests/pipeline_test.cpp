// The one run of a scene: what its observer hears and when, the seed it
// plants, a run stopped part way, and a loaded scene built again.
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/tree_signature.h"
#include "bsp/bsp_tree.h"
#include "pipeline/build_progress.h"
#include "harvest/harvested.h"
#include "pipeline/pipeline.h"
#include "pipeline/scene_assembly.h"
#include "scene/bsp_switch.h"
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
