// What a tree is worth: the leaves' cells partition the box and hold their
// triangles, rays cast through the tree hit what the brute force hits, and
// the figures of a tree built by hand are the ones worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "explore/ray_triangles.h"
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

// Nodes with one child: the random selection's plane may leave every
// triangle on one side.
int childlessSides(const BspNode& n) {
  const int flags = n.childFlags & (HAS_FRONT | HAS_BACK);
  if (flags == 0) return 0;
  return (flags != (HAS_FRONT | HAS_BACK)) + ((flags & HAS_FRONT) ? childlessSides(*n.front) : 0) +
         ((flags & HAS_BACK) ? childlessSides(*n.back) : 0);
}

// The childless side of a node is an empty leaf cell: it belongs to the
// volume sum and the point-location depth. One triangle with depth limit 2
// and splits down to one vertex: the root is split by the triangle's own
// plane, which leaves it in front, and the only leaf is at level 2 with
// the empty back side beside it.
TEST(TreeWorth, ChildlessSidesAreEmptyLeafCells) {
  {
    BspTree tree;
    tree.setParameters(2, 1, STRATEGY_RANDOM, 50, false);
    loadTriangles(tree, {SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0)});
    ASSERT_EQ(tree.nodeCount, 2);
    ASSERT_EQ(childlessSides(*tree.root), 1);
    const TreeWorth w = treeWorth(tree, tree.sah);
    ASSERT_TRUE(w.valid);
    EXPECT_LT(w.leafVolumeError, 1e-6);
    EXPECT_NEAR(w.pointDepth, 2.0, 1e-9);
    EXPECT_TRUE(w.trianglesInCells);
    // Traversal of the whole root, and the one triangle tested over the
    // front half's share of the area.
    EXPECT_GT(w.rayCost, 1.0);
    EXPECT_LT(w.rayCost, 1.0 + 1.5);
  }
  // Random selections on the test scenes, deep enough for many childless
  // sides.
  for (const Case& scene : scenes())
    for (unsigned seed : {1u, 2u}) {
      const std::string what = std::string(scene.name) + " seed " + std::to_string(seed);
      std::srand(seed);
      BspTree tree;
      tree.setParameters(40, 3, STRATEGY_RANDOM, 50, false);
      loadTriangles(tree, scene.points);
      ASSERT_GT(childlessSides(*tree.root), 0) << what;
      const TreeWorth w = treeWorth(tree, tree.sah);
      ASSERT_TRUE(w.valid) << what;
      EXPECT_LT(w.leafVolumeError, 1e-6) << what;
      EXPECT_TRUE(w.trianglesInCells) << what;
      EXPECT_GE(w.pointDepth, 1) << what;
      EXPECT_LE(w.pointDepth, tree.stats.maxDepth + 1e-9) << what;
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

// The brute force of the ray check passes blocks of triangles over by
// their bounding spheres: its hits must be the plain brute force's to the
// bit, for rays from inside and far outside the scene, grazing ones along
// the walls' faces, and directions of any length.
TEST(TreeWorth, BlockedBruteForceFindsThePlainOnesHits) {
  for (const Case& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    BspTree tree;
    tree.setParameters(12, 20, STRATEGY_SAH, 50, false);
    loadTriangles(tree, scene.points);
    const AllTriangles all(tree);
    const SbVec3f first = scene.points.front();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int hits = 0;
    for (int k = 0; k < 2000; ++k) {
      const double reach = k % 3 == 0 ? 60 : 6;  // a third from far outside
      const Vec3d origin(first[0] + reach * u(rng), first[1] + reach * u(rng), first[2] + reach * u(rng));
      Vec3d direction(u(rng), u(rng), u(rng));
      if (k % 5 == 0) direction = Vec3d(u(rng), 0, 0);  // along axes, as the walls lie
      if (k % 7 == 0) direction = direction * 1e-3;
      const double plain = bruteForceHit(tree, origin, direction);
      ASSERT_EQ(all.nearestHit(origin, direction), plain) << k;
      hits += plain < std::numeric_limits<double>::infinity();
    }
    EXPECT_GT(hits, 100);
  }
}

// Scenes for the quick ray test: the ones above, walls much farther out,
// and small spheres and a soup (scaled down, so every length is tiny).
std::vector<Case> rayScenes() {
  std::vector<Case> all = scenes();
  all.push_back({"walls far offset 1e7", moved(gen::walls(6, 4), SbVec3f(-1e7f, 1e7f, 3e6f))});
  auto small = gen::randomSoup(300, 9, 4.0f);
  for (const SbVec3f& p : gen::sphere(10, 14, 2.0f)) small.push_back(p);
  for (SbVec3f& p : small) p *= 1e-4f;
  all.push_back({"small 1e-4", small});
  return all;
}

Vec3d toDouble(const SbVec3f& p) { return Vec3d(p[0], p[1], p[2]); }
Vec3d unit(const Vec3d& v) { return v * (1 / std::sqrt(v.dot(v))); }

struct Ray {
  Vec3d origin, direction;
  bool along = false;  // along an edge or an axis
};

// Rays that graze: aimed at a triangle's corner, a point of an edge (its
// middle, anywhere, or right beside a corner) or its centre, from a little
// way off, along an edge of the triangle (in its plane), nearly so, along
// a coordinate axis (in the plane of walls) or anywhere.
std::vector<Ray> grazingRays(const std::vector<SbVec3f>& points, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<Ray> rays;
  const size_t triangles = points.size() / 3;
  for (int k = 0; k < count; ++k) {
    const size_t t = rng() % triangles;
    const Vec3d corner[3] = {toDouble(points[3 * t]), toDouble(points[3 * t + 1]), toDouble(points[3 * t + 2])};
    const Vec3d &a = corner[k % 3], &b = corner[(k + 1) % 3];
    const double lambda[] = {0.0, 0.5, uniform(rng), 1e-7};
    const Vec3d centre = (corner[0] + corner[1] + corner[2]) * (1.0 / 3);
    Vec3d target = k % 5 == 4 ? centre : a + (b - a) * lambda[k % 4];
    Vec3d d;
    switch (k % 4) {
      case 0: d = unit(b - a); break;
      case 1: d = Vec3d(k % 2 ? 1 : -1, 0, 0); std::swap(d.x, k % 8 < 4 ? d.y : d.z); break;
      case 2: {
        const double z = 2 * uniform(rng) - 1, phi = 2 * M_PI * uniform(rng), rho = std::sqrt(1 - z * z);
        d = Vec3d(rho * std::cos(phi), rho * std::sin(phi), z);
        break;
      }
      default: {
        // Nearly in the triangle's plane, at an angle of 1e-6 to 1e-8,
        // through a corner, an edge or (mostly) the inside: single
        // precision cannot tell which side of the plane the ray comes from.
        const Vec3d normal = unit((corner[1] - corner[0]).cross(corner[2] - corner[0]));
        d = unit(unit(b - a) + normal * std::pow(10.0, -6 - k % 3));
        if (k % 5 < 3) target = centre + (a - centre) * uniform(rng);
      }
    }
    if (!(std::fabs(d.x) <= 1 && std::fabs(d.y) <= 1 && std::fabs(d.z) <= 1)) continue;  // a degenerate edge
    const double size = std::sqrt((b - a).dot(b - a)) + 1e-3 * std::fabs(target.x);
    rays.push_back({target - d * (size * (0.01 + uniform(rng))), d, k % 4 != 2});
  }
  return rays;
}

// The quick ray test runs on the AVX-512 code (where the processor has it)
// or the portable code.
class QuickRayTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { RayTriangles::usePortableCode(GetParam()); }
  void TearDown() override { RayTriangles::usePortableCode(false); }
};
INSTANTIATE_TEST_SUITE_P(Code, QuickRayTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "portable" : "best"); });

// Every triangle the exact test takes nearer than the best is kept, for
// the best at infinity, at the nearest hit and just beyond it; and the
// quick test does drop most triangles for rays that run in no triangle's
// plane (along an axis, a ray runs in the plane of many walls).
TEST_P(QuickRayTest, KeepsEveryTriangleTheExactTestTakes) {
  for (const Case& scene : rayScenes()) {
    std::vector<const SbVec3f*> list;
    for (const SbVec3f& p : scene.points) list.push_back(&p);
    const RayTriangles packed(list);
    std::vector<uint32_t> kept(packed.size() + RayTriangles::BLOCK);
    std::vector<double> distance(packed.size());
    long missing = 0, keptTotal = 0, hits = 0, judged = 0;
    for (const Ray& ray : grazingRays(scene.points, 300, 3)) {
      double nearest = std::numeric_limits<double>::infinity();
      for (size_t t = 0; t < packed.size(); ++t) {
        distance[t] = rayTriangleDistance(ray.origin, ray.direction, *list[3 * t], *list[3 * t + 1], *list[3 * t + 2]);
        nearest = std::min(nearest, distance[t]);
      }
      hits += nearest < std::numeric_limits<double>::infinity();
      for (double best : {std::numeric_limits<double>::infinity(), nearest, std::nextafter(nearest, 1e300)}) {
        const size_t count = packed.candidates(ray.origin, ray.direction, best, kept.data());
        std::vector<char> isKept(packed.size());
        for (size_t k = 0; k < count; ++k) isKept[kept[k]] = 1;
        for (size_t t = 0; t < packed.size(); ++t) missing += distance[t] < best && !isKept[t];
        if (ray.along) continue;
        keptTotal += static_cast<long>(count);
        judged += static_cast<long>(packed.size());
      }
    }
    EXPECT_EQ(missing, 0) << scene.name;
    EXPECT_GT(hits, 200) << scene.name;
    EXPECT_LT(keptTotal, judged / 10) << scene.name;
  }
}

// Rays through a tree with packed leaves meet what the plain tracing
// meets, leaf, triangle, visits and tests alike, grazing or not.
TEST_P(QuickRayTest, RayCasterGivesThePlainHits) {
  for (const Case& scene : rayScenes())
    for (int strategy : {STRATEGY_EXHAUSTIVE, STRATEGY_SAH}) {
      const std::string what = std::string(scene.name) + " strategy " + std::to_string(strategy);
      BspTree tree;
      tree.setParameters(8, 20, strategy, 50, false);
      loadTriangles(tree, scene.points);
      const RayCaster caster(tree);
      const CellBounds bounds = treeBounds(tree);
      int differ = 0, hits = 0;
      for (const Ray& ray : grazingRays(scene.points, 1500, 11)) {
        const RayHit fast = caster.cast(ray.origin, ray.direction);
        const RayHit plain = traceRay(tree, bounds, ray.origin, ray.direction);
        differ += fast.t != plain.t || fast.leaf != plain.leaf || fast.triangle != plain.triangle ||
                  fast.visits != plain.visits || fast.tests != plain.tests;
        hits += plain.t < std::numeric_limits<double>::infinity();
      }
      EXPECT_EQ(differ, 0) << what;
      EXPECT_GT(hits, 500) << what;
    }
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
