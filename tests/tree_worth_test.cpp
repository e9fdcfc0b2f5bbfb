// What a tree is worth: the leaves' cells partition the box and hold their
// triangles, rays cast through the tree hit what the brute force hits, and
// the figures of a tree built by hand are the ones worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "explore/tree_worth.h"
#include "support/test_scenes.h"

namespace {

std::vector<SbVec3f> moved(std::vector<SbVec3f> pts, const SbVec3f& offset) {
  for (SbVec3f& p : pts) p += offset;
  return pts;
}

struct Case {
  const char* name;
  std::vector<SbVec3f> points;
};

std::vector<Case> scenes() {
  auto spheres = gen::sphere(24, 32);
  for (const SbVec3f& p : gen::sphere(12, 16, 2.0f)) spheres.push_back(p + SbVec3f(4, 1, -3));
  auto mixed = gen::walls(8, 5);
  for (const SbVec3f& p : gen::sphere(10, 14, 1.5f)) mixed.push_back(p + SbVec3f(2, 1, 2));
  return {{"maze", gen::walls(12, 3)},
          {"spheres", spheres},
          {"far offset 1e6", moved(mixed, SbVec3f(1e6f, -1e6f, 1e6f))}};
}

TEST(TreeWorth, CellsPartitionTheBoxHoldTheirTrianglesAndRaysHitAsTheBruteForce) {
  for (const Case& scene : scenes())
    for (int strategy : {STRATEGY_EXHAUSTIVE, STRATEGY_AXIAL, STRATEGY_SAH}) {
      const std::string what = std::string(scene.name) + " strategy " + std::to_string(strategy);
      BspTree tree;
      tree.setParameters(12, 20, strategy, 50, false);
      loadTriangles(tree, scene.points);
      int cells = 0;
      // (A cell may be flat: a node between two opposite planes of one wall.)
      walkCells(tree, [&](const BspNode&, int, const ConvexCell& cell) {
        ++cells;
        EXPECT_GE(cell.volume(), -1e-9 * std::fabs(treeWorth(tree, tree.sah).boxVolume)) << what;
      });
      EXPECT_EQ(cells, tree.nodeCount) << what;
      const TreeWorth w = treeWorth(tree, tree.sah);
      ASSERT_TRUE(w.valid) << what;
      EXPECT_LT(w.leafVolumeError, 1e-6) << what;
      EXPECT_TRUE(w.trianglesInCells) << what << ": " << w.outsideRelative << " > " << w.toleranceRelative;
      EXPECT_GE(w.pointDepth, 1) << what;
      const RayStats rays = castRays(tree, 3000, 7, true);
      EXPECT_TRUE(rays.checked);
      EXPECT_EQ(rays.mismatches, 0) << what;
      EXPECT_GT(rays.hitFraction, 0.2) << what;
      EXPECT_GE(rays.visitsMean, 1) << what;
    }
}

// A root split by the plane x = 0 of the cube [-1, 1]^3, with two
// triangles in front (the splitter and one at x = 1) and one behind: each
// child's cell is half the box, with 4/6 of its area whatever the margin
// the box is enlarged by.
TEST(TreeWorth, FiguresOfAHandBuiltTree) {
  BspTree tree;
  auto point = [&](float x, float y, float z) { return tree.newPoint(SbVec3f(x, y, z)); };
  BspNode* root = tree.newNode();
  BspNode* front = tree.newNode();
  BspNode* back = tree.newNode();
  tree.root = root;
  root->childFlags = HAS_FRONT | HAS_BACK;
  root->front = front;
  root->back = back;
  const SbVec3f* splitter[3] = {point(0, -1, -1), point(0, 1, -1), point(0, -1, 1)};
  for (int k = 0; k < 3; ++k) root->splitPoints[k] = splitter[k];
  front->leafTriangles = {splitter[0], splitter[1], splitter[2], point(1, -1, -1), point(1, 1, -1),
                          point(1, -1, 1)};
  back->leafTriangles = {point(-1, 1, 1), point(-1, -1, 1), point(-1, 1, -1)};
  tree.nodeCount = 3;

  const SahCosts costs;  // 1 and 1.5
  const TreeWorth w = treeWorth(tree, costs);
  ASSERT_TRUE(w.valid);
  // 1 * 1 + (4/6 * 2 + 4/6 * 1) * 1.5 = 4
  EXPECT_NEAR(w.rayCost, 4.0, 1e-12);
  EXPECT_NEAR(w.pointDepth, 2.0, 1e-12);  // both halves at level 2
  EXPECT_EQ(w.balance, 1.0);
  EXPECT_EQ(w.depthMerit, 1.0);
  EXPECT_TRUE(w.trianglesInCells);

  // From x = 0.5 towards +x: the front leaf only, the triangle at x = 1
  // half a unit away.
  const RayHit ahead = traceRay(tree, Vec3d(0.5, -0.5, -0.2), Vec3d(1, 0, 0));
  EXPECT_DOUBLE_EQ(ahead.t, 0.5);
  EXPECT_EQ(ahead.leaf, front);
  EXPECT_EQ(ahead.visits, 2);
  EXPECT_EQ(ahead.tests, 2);
  // Towards -x: the front leaf first, where the splitter is hit half a
  // unit away, on the plane; the back leaf is entered too, since its
  // triangles may lie within the tolerance in front of the plane, but
  // holds nothing nearer.
  const RayHit hit = traceRay(tree, Vec3d(0.5, -0.5, -0.2), Vec3d(-1, 0, 0));
  EXPECT_DOUBLE_EQ(hit.t, 0.5);
  EXPECT_EQ(hit.leaf, front);
  EXPECT_EQ(hit.visits, 3);
  EXPECT_EQ(hit.tests, 3);
  EXPECT_EQ(bruteForceHit(tree, Vec3d(0.5, -0.5, -0.2), Vec3d(-1, 0, 0)), 0.5);
  // From the plane towards -x, through the back triangle at x = -1.
  const RayHit behind = traceRay(tree, Vec3d(0, 0.5, 0.5), Vec3d(-1, 0, 0));
  EXPECT_EQ(behind.t, bruteForceHit(tree, Vec3d(0, 0.5, 0.5), Vec3d(-1, 0, 0)));
}

TEST(TreeWorth, DepthMeritAgainstBestAndWorst) {
  EXPECT_EQ(depthMerit({1, 1}), 1.0);
  EXPECT_EQ(depthMerit({1, 2, 2}), 1.0);        // every tree of three leaves
  EXPECT_EQ(depthMerit({2, 2, 2, 2}), 1.0);     // balanced: sum 8, the best
  EXPECT_EQ(depthMerit({1, 2, 3, 3}), 0.0);     // a chain: sum 9, the worst
  EXPECT_NEAR(depthMerit({2, 2, 3, 3, 2}), (14.0 - 12.0) / (14.0 - 12.0), 1e-12);  // best of 5: 12
  EXPECT_NEAR(depthMerit({1, 3, 3, 3, 3}), (14.0 - 13.0) / (14.0 - 12.0), 1e-12);
}

}  // namespace
