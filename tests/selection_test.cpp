// Splitting-plane selection: scores, ties, one-sided candidates, the
// all-degenerate node, and the acceptance of candidates scoring above 65535.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "bsp/reference_selection.h"
#include "support/test_scenes.h"

namespace {

// A small triangle in the plane x = `x`, normal +x, covering y, z in [0, 1].
void slab(std::vector<SbVec3f>& out, float x) {
  out.insert(out.end(), {SbVec3f(x, 0, 0), SbVec3f(x, 1, 0), SbVec3f(x, 0, 1)});
}

// Where the triangle at `position` lies: its x coordinate.
float slabX(const BspNode* node, int position) { return (*node->triangles[position])[0]; }

int selectWith(BspTree& tree, BspNode* node, int strategy) {
  switch (strategy) {
    case STRATEGY_RANDOM: return tree.pickRandomTriangle(node);
    case STRATEGY_SAMPLED: return tree.chooseSplitterSampled(node);
    default: return tree.chooseSplitterExhaustive(node);
  }
}

TEST(Selection, ExhaustiveBalancesParallelSlabs) {
  std::vector<SbVec3f> pts;
  std::vector<int> order(21);
  for (int i = 0; i < 21; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (int x : order) slab(pts, float(x));
  BspTree tree;
  loadTriangles(tree, pts, /*build=*/false);
  const int p = tree.chooseSplitterExhaustive(tree.root);
  ASSERT_NE(p, -1);
  EXPECT_EQ(slabX(tree.root, p), 10.0f) << "10 in front, 10 behind, no cut: score 0";
  EXPECT_EQ(p, reference::chooseSplitterExhaustive(tree, tree.root));
}

TEST(Selection, EqualScoresKeepTheEarlierCandidate) {
  // 22 slabs: x = 10 scores 5 (11 front, 10 back), x = 11 scores 5 too.
  for (bool elevenFirst : {true, false}) {
    std::vector<SbVec3f> pts;
    slab(pts, elevenFirst ? 11.0f : 10.0f);
    slab(pts, elevenFirst ? 10.0f : 11.0f);
    for (int i = 0; i < 22; ++i)
      if (i != 10 && i != 11) slab(pts, float(i));
    BspTree tree;
    loadTriangles(tree, pts, false);
    EXPECT_EQ(tree.chooseSplitterExhaustive(tree.root), 0) << "elevenFirst=" << elevenFirst;
    EXPECT_EQ(reference::chooseSplitterExhaustive(tree, tree.root), 0);
  }
}

TEST(Selection, CutsWeighMoreThanImbalance) {
  // Slabs x = 0..19 plus one triangle in the plane z = 0.5 reaching from
  // x = 4.5 to x = 21, which every slab plane from x = 5 on cuts.
  // x = 4: 16 front (the long triangle included), 4 back: score 60.
  // x = 9: 10 front, 9 back, 1 cut: 5 + 75 = 80. The long triangle's own
  // plane cuts all 20 slabs. So x = 4 wins over the better balance.
  std::vector<SbVec3f> pts;
  for (int i = 0; i < 20; ++i) slab(pts, float(i));
  pts.insert(pts.end(), {SbVec3f(4.5f, -1, 0.5f), SbVec3f(21, -1, 0.5f), SbVec3f(4.5f, 2, 0.5f)});
  BspTree tree;
  loadTriangles(tree, pts, false);
  const int p = tree.chooseSplitterExhaustive(tree.root);
  ASSERT_NE(p, -1);
  EXPECT_EQ(slabX(tree.root, p), 4.0f);
  EXPECT_EQ(p, reference::chooseSplitterExhaustive(tree, tree.root));
}

TEST(Selection, OneSidedCandidatesAreNeverAccepted) {
  // Every triangle lies in one plane: each candidate leaves one side empty.
  BspTree tree;
  loadTriangles(tree, gen::coplanar(30, 5), false);
  EXPECT_EQ(tree.chooseSplitterExhaustive(tree.root), -1);
  EXPECT_EQ(tree.chooseSplitterSampled(tree.root), -1);
  // The random selection takes the first proper triangle regardless.
  EXPECT_NE(tree.pickRandomTriangle(tree.root), -1);
}

TEST(Selection, AllDegenerateNodeSpendsEveryDrawAndFindsNothing) {
  std::vector<SbVec3f> pts;
  for (int t = 0; t < 10; ++t)
    pts.insert(pts.end(), {SbVec3f(float(t), 0, 0), SbVec3f(float(t), 0, 0), SbVec3f(float(t), 1, 0)});
  BspTree tree;
  loadTriangles(tree, pts, false);
  tree.candidateCount = 50;

  // How many rand() draws each selection makes: 25 for the random pick,
  // 50 attempts x 25 for the sampled one, none for the exhaustive one.
  const struct {
    int strategy;
    int draws;
  } cases[] = {{STRATEGY_RANDOM, 25}, {STRATEGY_SAMPLED, 50 * 25}, {STRATEGY_EXHAUSTIVE, 0}};
  for (const auto& c : cases) {
    std::srand(99);
    for (int i = 0; i < c.draws; ++i) std::rand();
    const int expectedNext = std::rand();
    std::srand(99);
    EXPECT_EQ(selectWith(tree, tree.root, c.strategy), -1) << "strategy " << c.strategy;
    EXPECT_EQ(std::rand(), expectedNext) << "strategy " << c.strategy;
  }
}

TEST(Selection, CandidatesScoringAbove65535AreStillAccepted) {
  // 1000 slabs across x, each reaching over z in [-1, 1], and 1000
  // triangles in planes z = const reaching over all x: every candidate
  // cuts 1000 triangles (score >= 75000), yet each splits the node.
  std::vector<SbVec3f> pts;
  for (int i = 0; i < 1000; ++i) {
    const float x = float(i), z = (i - 500) * 0.001f;
    pts.insert(pts.end(), {SbVec3f(x, 0, -1), SbVec3f(x, 1, -1), SbVec3f(x, 0, 1)});
    pts.insert(pts.end(), {SbVec3f(-1, 0, z), SbVec3f(1001, 0, z), SbVec3f(-1, 1, z)});
  }
  BspTree tree;
  loadTriangles(tree, pts, false);
  const int exhaustive = tree.chooseSplitterExhaustive(tree.root);
  EXPECT_NE(exhaustive, -1);
  EXPECT_EQ(exhaustive, reference::chooseSplitterExhaustive(tree, tree.root));
  std::srand(1);
  const int sampled = tree.chooseSplitterSampled(tree.root);
  std::srand(1);
  EXPECT_NE(sampled, -1);
  EXPECT_EQ(sampled, reference::chooseSplitterSampled(tree, tree.root));

  tree.setParameters(3, 20, STRATEGY_EXHAUSTIVE, 50, false);
  tree.buildNode(tree.root);
  EXPECT_NE(tree.root->childFlags, 0) << "the root is split, not left as one big leaf";
}

}  // namespace
