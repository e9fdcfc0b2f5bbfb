// A build stopped from the node hook, as the viewer cancels one, while the
// exhaustive selection has work prepared ahead for a back child still
// pending on the pool: deleting the half-built tree waits for that work
// and frees everything (checked under the sanitizers too), and the builds
// after it come out exactly as an uninterrupted one.
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tree_signature.h"
#include "bsp/worker_pool.h"
#include "scene/scene_emission.h"
#include "support/test_scenes.h"

namespace {

// Thrown from the hook; the build has no other way to end early.
struct StopBuild {};

// Back children of more triangles than this are prepared ahead when the
// pool has a worker (their selection is worth several threads: more than
// 1e5 triangle-plane pairs).
constexpr size_t AHEAD_TRIANGLES = 320;

// Follows the build through the hook: the build reports every node once,
// before its children and the front subtree first, so the node just built
// is always the top of a mirrored stack.
struct Watch {
  int stopAt = 0;  // node count at which to throw; 0: never
  std::vector<const BspNode*> pending;
  // Node counts after which a back child is being prepared ahead (as far
  // as its size goes), and whether the stop came at one of them.
  std::vector<int> aheadAt;
  bool stoppedWithWorkAhead = false;

  static void nodeBuilt(const BspTree& tree, void* user) {
    Watch& w = *static_cast<Watch*>(user);
    if (w.pending.empty()) w.pending.push_back(tree.root);
    const BspNode* node = w.pending.back();
    w.pending.pop_back();
    if (node->childFlags & HAS_BACK) w.pending.push_back(node->back);
    if (node->childFlags & HAS_FRONT) w.pending.push_back(node->front);
    // The back child is split later (not at the depth limit) and large.
    const bool ahead = (node->childFlags & HAS_BACK) && tree.depth + 1 != tree.maxBuildDepth &&
                       node->back->triangles.size() / 3 > AHEAD_TRIANGLES;
    if (ahead) w.aheadAt.push_back(tree.nodeCount);
    if (tree.nodeCount == w.stopAt) {
      w.stoppedWithWorkAhead = ahead;
      throw StopBuild{};
    }
  }
};

// Spheres scattered through a cube: nearly every triangle its own plane,
// and large back children down several levels.
std::vector<SbVec3f> scene() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-8, 8), radius(0.5f, 2.5f);
  std::vector<SbVec3f> out;
  for (int k = 0; k < 14; ++k) {
    const SbVec3f centre(pos(rng), pos(rng), pos(rng));
    for (const SbVec3f& p : gen::sphere(10, 16, radius(rng))) out.push_back(p + centre);
  }
  return out;
}

// Builds with the exhaustive selection; with watch->stopAt set, the hook
// throws there. Returns the tree, half built if stopped.
std::unique_ptr<BspTree> build(const std::vector<SbVec3f>& pts, Watch* watch, bool* stopped) {
  auto tree = std::make_unique<BspTree>();
  tree->setParameters(12, 20, STRATEGY_EXHAUSTIVE, 50, false);
  tree->onNodeBuilt = &Watch::nodeBuilt;
  tree->onNodeBuiltUser = watch;
  *stopped = false;
  try {
    loadTriangles(*tree, pts);
  } catch (const StopBuild&) {
    *stopped = true;
  }
  return tree;
}

// With the process pool at 0, 1 and 3 workers (1, 2 and 4 threads); work
// is prepared ahead only with a worker.
class BuildStop : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { WorkerPool::setInstanceWorkers(GetParam()); }
  void TearDown() override { WorkerPool::setInstanceWorkers(defaultWorkers_); }
  const unsigned defaultWorkers_ = WorkerPool::instance().workers();
};
INSTANTIATE_TEST_SUITE_P(Pool, BuildStop, ::testing::Values(0u, 1u, 3u),
                         [](const auto& info) { return std::to_string(info.param + 1) + "_threads"; });

TEST_P(BuildStop, StoppedBuildWithWorkAheadIsDeletedAndTheNextBuildIsTheSame) {
  const std::vector<SbVec3f> pts = scene();
  Watch plain;
  bool stopped;
  const std::unique_ptr<BspTree> whole = build(pts, &plain, &stopped);
  ASSERT_FALSE(stopped);
  const std::string reference = treeSignature(*whole);
  const int nodes = whole->nodeCount;
  ASSERT_GE(plain.aheadAt.size(), 3u) << "the scene must have large back children";
  ASSERT_EQ(plain.aheadAt.front(), 1) << "the root's back child is prepared ahead";

  // Stops right where a back child has just been handed to the pool, and
  // at nodes anywhere in the build, for a few seeds.
  std::vector<int> stops = {1};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    stops.push_back(plain.aheadAt[rng() % plain.aheadAt.size()]);
    stops.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(nodes)));
  }
  for (const int at : stops) {
    Watch watch;
    watch.stopAt = at;
    std::unique_ptr<BspTree> tree = build(pts, &watch, &stopped);
    ASSERT_TRUE(stopped) << "stop at node " << at;
    const bool aheadExpected = std::find(plain.aheadAt.begin(), plain.aheadAt.end(), at) != plain.aheadAt.end();
    EXPECT_EQ(watch.stoppedWithWorkAhead, aheadExpected) << "stop at node " << at;
    tree.reset();  // waits for the work ahead, frees the half-built tree

    Watch again;
    EXPECT_EQ(treeSignature(*build(pts, &again, &stopped)), reference) << "after the stop at node " << at;
    EXPECT_FALSE(stopped);
  }
}

// The busy hook: long work between node reports (selections, partitions,
// leaves, the emission of each leaf) may be abandoned at any of its calls.
// The build's own calls depend on how the threads share the scoring; the
// emission's come once per leaf.
struct BusyStop {
  bool emitting = false;
  int calls = 0, emissionCalls = 0;
  int stopAt = 0, stopInEmissionAt = 0;  // 0: never
  static void busy(const BspTree&, void* user) {
    BusyStop& b = *static_cast<BusyStop*>(user);
    if (b.emitting ? ++b.emissionCalls == b.stopInEmissionAt : ++b.calls == b.stopAt) throw StopBuild{};
  }
};

// Builds and emits with the exhaustive selection, the busy hook on; true
// when the hook stopped it. The half-made tree and scene are let go.
bool buildAndEmit(const std::vector<SbVec3f>& pts, BusyStop& stop, std::string* signature) {
  auto tree = std::make_unique<BspTree>();
  tree->setParameters(12, 20, STRATEGY_EXHAUSTIVE, 50, false);
  tree->onBusy = &BusyStop::busy;
  tree->onBusyUser = &stop;
  tree->emission().style.texturedGroups = false;  // the scene has no texture records
  SoDB::init();
  SoSeparator* root = new SoSeparator;
  root->ref();
  bool stopped = false;
  try {
    loadTriangles(*tree, pts);
    stop.emitting = true;
    tree->buildScene(root);
  } catch (const StopBuild&) {
    stopped = true;
  }
  if (signature) *signature = treeSignature(*tree);
  root->unref();
  tree.reset();
  return stopped;
}

TEST_P(BuildStop, BuildStoppedWhileBusyAnywhereIsDeletedAndTheNextBuildIsTheSame) {
  const std::vector<SbVec3f> pts = scene();
  BusyStop plain;
  std::string reference;
  ASSERT_FALSE(buildAndEmit(pts, plain, &reference));
  ASSERT_GT(plain.calls, 100) << "the build says it is busy";
  ASSERT_GT(plain.emissionCalls, 10) << "the emission says it is busy";
  // The first calls (the root's selection, its packing on the pool), a
  // spread through the part of the build every sharing reaches, and the
  // emission's first, middle and last leaf.
  std::vector<std::pair<int, int>> stops = {{1, 0}, {2, 0}, {3, 0}, {0, 1},
                                            {0, plain.emissionCalls / 2}, {0, plain.emissionCalls}};
  std::mt19937 rng(5);
  for (int k = 0; k < 5; ++k) stops.push_back({1 + static_cast<int>(rng() % unsigned(plain.calls / 8)), 0});
  for (const auto& [inBuild, inEmission] : stops) {
    BusyStop stop;
    stop.stopAt = inBuild;
    stop.stopInEmissionAt = inEmission;
    EXPECT_TRUE(buildAndEmit(pts, stop, nullptr)) << "stop at busy call " << inBuild << "/" << inEmission;
    BusyStop again;
    std::string signature;
    EXPECT_FALSE(buildAndEmit(pts, again, &signature));
    EXPECT_EQ(signature, reference) << "after the stop at busy call " << inBuild << "/" << inEmission;
  }
}

}  // namespace
