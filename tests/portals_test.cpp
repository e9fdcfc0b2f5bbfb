// Trees of empty cells, the portals between their leaves and the leaks of
// the outside through them: hand-made rooms whose openings are known, and
// generated scenes held to the properties every portal set must have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "explore/portals.h"
#include "explore/tree_worth.h"
#include "maze_geometry.h"
#include "support/test_scenes.h"

namespace {

using Points = std::vector<SbVec3f>;

// The rectangle lo..hi (two triangles) on the plane where axis `a` is
// `at`; lo and hi give the other two coordinates in order.
void quad(Points& out, int a, float at, float u0, float v0, float u1, float v1) {
  auto p = [&](float u, float v) {
    SbVec3f q;
    q[a] = at;
    q[(a + 1) % 3] = u;
    q[(a + 2) % 3] = v;
    return q;
  };
  out.insert(out.end(), {p(u0, v0), p(u1, v0), p(u1, v1), p(u0, v0), p(u1, v1), p(u0, v1)});
}

// The wall on plane axis `a` = `at` over [u0,u1]x[v0,v1], with a
// rectangular hole [hu0,hu1]x[hv0,hv1] in it (four strips around it).
void wallWithHole(Points& out, int a, float at, float u0, float v0, float u1, float v1, float hu0, float hv0,
                  float hu1, float hv1) {
  if (hv0 > v0) quad(out, a, at, u0, v0, u1, hv0);
  if (hv1 < v1) quad(out, a, at, u0, hv1, u1, v1);
  if (hu0 > u0) quad(out, a, at, u0, hv0, hu0, hv1);
  if (hu1 < u1) quad(out, a, at, hu1, hv0, u1, hv1);
}

// The six faces of the box lo..hi, leaving out the face `skip` (axis * 2
// + (0 low, 1 high)), -1 for none.
void boxFaces(Points& out, const SbVec3f& lo, const SbVec3f& hi, int skip = -1) {
  for (int a = 0; a < 3; ++a)
    for (int side = 0; side < 2; ++side) {
      if (a * 2 + side == skip) continue;
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      quad(out, a, side ? hi[a] : lo[a], lo[b], lo[c], hi[b], hi[c]);
    }
}

struct Built {
  BspTree tree;
  PortalSet portals;
  Flood flood;
};

void buildEmpty(Built& b, const Points& points, int strategy = STRATEGY_EXHAUSTIVE, int ceiling = 1000,
                unsigned seed = 1) {
  // Coin's first initialisation draws from rand(): done first, so that the
  // first build in the process is the same as every later one.
  initCoin();
  std::srand(seed);  // after the tree's constructor seeds with the time
  b.tree.setParameters(ceiling, 20, strategy, 50, false);
  b.tree.emptyLeaves = true;
  loadTriangles(b.tree, points);
  b.portals = findPortals(b.tree);
  b.flood = floodFromOutside(b.portals);
}

// The portals touching `leaf` on the plane axis `a` = `at`.
std::vector<const Portal*> portalsOn(const PortalSet& set, int leaf, int a, double at) {
  std::vector<const Portal*> found;
  for (const Portal& p : set.portals) {
    if (p.leaves[0] != leaf && p.leaves[1] != leaf) continue;
    bool on = true;
    for (const Vec3d& local : p.points) {
      const Vec3d w = set.world(local);
      on = on && std::fabs((a == 0 ? w.x : a == 1 ? w.y : w.z) - at) < 1e-6;
    }
    if (on) found.push_back(&p);
  }
  return found;
}

// The pieces cover exactly the rectangle [u0,u1]x[v0,v1] of their plane:
// every corner within it and their areas summing to its area (the pieces
// never overlap).
void expectRectangle(const PortalSet& set, const std::vector<const Portal*>& pieces, int a, double u0, double v0,
                     double u1, double v1, const std::string& what) {
  ASSERT_FALSE(pieces.empty()) << what;
  double area = 0;
  for (const Portal* p : pieces) {
    area += p->area;
    for (const Vec3d& local : p->points) {
      const Vec3d w = set.world(local);
      const double c[3] = {w.x, w.y, w.z};
      const double u = c[(a + 1) % 3], v = c[(a + 2) % 3];
      EXPECT_GE(u, u0 - 1e-6) << what;
      EXPECT_LE(u, u1 + 1e-6) << what;
      EXPECT_GE(v, v0 - 1e-6) << what;
      EXPECT_LE(v, v1 + 1e-6) << what;
    }
  }
  // (The corners are single-precision numbers.)
  EXPECT_NEAR(area, (u1 - u0) * (v1 - v0), 1e-6) << what;
}

TEST(Portals, ClosedBoxHasNoOpeningAndNoLeak) {
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE, STRATEGY_AXIAL, STRATEGY_SAH}) {
    const std::string what = "strategy " + std::to_string(strategy);
    Points box;
    boxFaces(box, SbVec3f(0, 0, 0), SbVec3f(1, 1, 1));
    Built b;
    buildEmpty(b, box, strategy);
    ASSERT_TRUE(b.portals.valid);
    EXPECT_EQ(b.tree.stats.leavesWithInsideTriangles, 0) << what;
    EXPECT_EQ(b.portals.leavesWithTrianglesInside(), 0) << what;
    const int inside = b.portals.leafAt(SbVec3f(0.5f, 0.5f, 0.5f));
    ASSERT_GE(inside, 0) << what;
    EXPECT_TRUE(portalsOn(b.portals, inside, 0, 0).empty()) << what;
    for (const Portal& p : b.portals.portals)
      EXPECT_TRUE(p.leaves[0] != inside && p.leaves[1] != inside) << what;
    const Leak leak = findLeak(b.portals, b.flood, SbVec3f(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(leak.leaks) << what;
    EXPECT_TRUE(leak.path.empty()) << what;
    // Everything around the box is outside, and the box's inside is the
    // one solid leaf unless a point inside names it.
    const LeafKinds kinds = leafKinds(b.portals, b.flood);
    EXPECT_EQ(kinds.solid, 1) << what;
    EXPECT_EQ(leafKinds(b.portals, b.flood, inside).solid, 0) << what;
  }
}

TEST(Portals, BoxWithHoleOpensExactlyAtTheHoleAndLeaksThroughIt) {
  Points box;
  boxFaces(box, SbVec3f(0, 0, 0), SbVec3f(1, 1, 1), /*skip top*/ 5);
  wallWithHole(box, 2, 1, 0, 0, 1, 1, 0.4f, 0.3f, 0.6f, 0.5f);
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_EXHAUSTIVE, STRATEGY_SAH}) {
    const std::string what = "strategy " + std::to_string(strategy);
    Built b;
    buildEmpty(b, box, strategy);
    const int inside = b.portals.leafAt(SbVec3f(0.5f, 0.5f, 0.5f));
    ASSERT_GE(inside, 0);
    // The only opening of the inside is the hole in the top face.
    int touching = 0;
    for (const Portal& p : b.portals.portals) touching += p.leaves[0] == inside || p.leaves[1] == inside;
    const auto hole = portalsOn(b.portals, inside, 2, 1);
    EXPECT_EQ(static_cast<size_t>(touching), hole.size()) << what;
    expectRectangle(b.portals, hole, 2, 0.4, 0.3, 0.6, 0.5, what);

    const Leak leak = findLeak(b.portals, b.flood, SbVec3f(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(leak.leaks) << what;
    EXPECT_EQ(leak.leaf, inside);
    // The last portal is the hole; the path starts outside the box of the
    // scene and ends at the point.
    ASSERT_GE(leak.path.size(), 3u);
    const Vec3d atHole = leak.path[leak.path.size() - 2];
    EXPECT_NEAR(atHole.z, 1, 1e-6) << what;
    EXPECT_GT(atHole.x, 0.4) << what;
    EXPECT_LT(atHole.x, 0.6) << what;
    EXPECT_GT(atHole.y, 0.3) << what;
    EXPECT_LT(atHole.y, 0.5) << what;
    const Vec3d start = leak.path.front();
    EXPECT_TRUE(b.portals.leafAt(SbVec3f(float(start.x), float(start.y), float(start.z))) < 0) << what;
    EXPECT_EQ(leak.path.size(), leak.chain.size() + 2);
    EXPECT_EQ(leafKinds(b.portals, b.flood).solid, 0) << what;
  }
}

TEST(Portals, TwoRoomsMeetAtTheDoorOnly) {
  Points rooms;
  boxFaces(rooms, SbVec3f(0, 0, 0), SbVec3f(1, 1, 1), /*skip x high*/ 1);
  boxFaces(rooms, SbVec3f(1, 0, 0), SbVec3f(2, 1, 1), /*skip x low*/ 0);
  // The shared wall, with a door from the floor up to 0.8.
  wallWithHole(rooms, 0, 1, 0, 0, 1, 1, 0.4f, 0.0f, 0.6f, 0.8f);
  Built b;
  buildEmpty(b, rooms);
  const int a = b.portals.leafAt(SbVec3f(0.5f, 0.5f, 0.5f));
  const int c = b.portals.leafAt(SbVec3f(1.5f, 0.5f, 0.5f));
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  ASSERT_NE(a, c);
  std::vector<const Portal*> between;
  for (const Portal& p : b.portals.portals) {
    const bool touchesA = p.leaves[0] == a || p.leaves[1] == a;
    const bool touchesC = p.leaves[0] == c || p.leaves[1] == c;
    EXPECT_EQ(touchesA, touchesC) << "a room opens elsewhere than into the other";
    if (touchesA && touchesC) between.push_back(&p);
  }
  expectRectangle(b.portals, between, 0, 0.4, 0.0, 0.6, 0.8, "door");
  // Closed to the outside; each room reaches the other.
  EXPECT_FALSE(findLeak(b.portals, b.flood, SbVec3f(1.5f, 0.5f, 0.5f)).leaks);
  EXPECT_TRUE(floodFromLeaf(b.portals, a)[c]);
  const LeafKinds kinds = leafKinds(b.portals, b.flood, a);
  EXPECT_EQ(kinds.empty, kinds.reachedFromOutside + 2);

  // The portal file: the header, then one line per portal between leaves
  // with its point count, leaves and points.
  std::istringstream prt(portalFileText(b.portals));
  std::string magic;
  size_t leaves = 0, count = 0;
  prt >> magic >> leaves >> count;
  EXPECT_EQ(magic, "PRT1");
  EXPECT_EQ(leaves, b.portals.leafNodes.size());
  EXPECT_EQ(count, static_cast<size_t>(b.portals.leafPortals()));
  std::string row;
  std::getline(prt, row);
  size_t rows = 0;
  while (std::getline(prt, row)) {
    std::istringstream fields(row);
    int n = 0, l0 = -2, l1 = -2;
    fields >> n >> l0 >> l1;
    EXPECT_GE(n, 3) << row;
    EXPECT_GE(l0, 0) << row;
    EXPECT_LT(static_cast<size_t>(l1), leaves) << row;
    EXPECT_EQ(std::count(row.begin(), row.end(), '('), n) << row;
    ++rows;
  }
  EXPECT_EQ(rows, count);
}

// An empty-leaf tree's cells start from the scene's own box, which must
// keep a volume where the scene is flat: a lone square's box is as thick
// as the margin of other trees, above and below it, and both sides are
// open to the outside.
TEST(Portals, FlatSceneKeepsABoxWithVolume) {
  Points square;
  quad(square, 2, 0.5f, 0, 0, 1, 1);
  Built b;
  buildEmpty(b, square);
  ASSERT_TRUE(b.portals.valid);
  const Vec3d lo = b.portals.world(b.portals.boxLo), hi = b.portals.world(b.portals.boxHi);
  EXPECT_NEAR(lo.x, 0, 1e-6);
  EXPECT_NEAR(hi.y, 1, 1e-6);
  EXPECT_LT(lo.z, 0.5 - 1e-4);
  EXPECT_GT(hi.z, 0.5 + 1e-4);
  for (float z : {0.4999f, 0.5001f}) {
    const Leak leak = findLeak(b.portals, b.flood, SbVec3f(0.5f, 0.5f, z));
    ASSERT_GE(leak.leaf, 0) << z;
    EXPECT_FALSE(b.portals.flat[leak.leaf]) << z;
    EXPECT_TRUE(leak.leaks) << z;
  }
}

// Every portal lies between the two leaves it names: a step off its centre
// to either side lands in them, and it stays within both cells' boundary.
TEST(Portals, GeneratedScenesEmptyLeavesAndPortalsBetweenTheirLeaves) {
  struct Case {
    const char* name;
    Points points;
  };
  for (const Case& scene : {Case{"walls", gen::walls(6, 3)}, Case{"sphere", gen::sphere(6, 8)}})
    for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_AXIAL}) {
      const std::string what = std::string(scene.name) + " strategy " + std::to_string(strategy);
      Built b;
      buildEmpty(b, scene.points, strategy);
      EXPECT_EQ(b.tree.stats.leavesWithInsideTriangles, 0) << what;
      EXPECT_EQ(b.portals.leavesWithTrianglesInside(), 0) << what;
      ASSERT_GT(b.portals.leafPortals(), 0) << what;
      int checked = 0;
      for (const Portal& p : b.portals.portals) {
        // (A flat leaf has no inside to step into.)
        if (p.toOutside() || p.area < 1e-4 || b.portals.flat[p.leaves[0]] || b.portals.flat[p.leaves[1]]) continue;
        // A step short beside the portal's width (planes that meet near it,
        // at a sphere's pole, leave thin cells).
        double longest = 0;
        for (size_t k = 0; k < p.points.size(); ++k) {
          const Vec3d e = p.points[(k + 1) % p.points.size()] - p.points[k];
          longest = std::max(longest, std::sqrt(e.dot(e)));
        }
        const double step = std::min(1e-4 * b.portals.space.size, 0.01 * 2 * p.area / longest);
        const Vec3d c = b.portals.world(polygonCentre(p.points));
        for (int s = 0; s < 2; ++s) {
          const Vec3d q = c + p.plane.n * (s == 0 ? step : -step);
          EXPECT_EQ(b.portals.leafAt(SbVec3f(float(q.x), float(q.y), float(q.z))), p.leaves[s]) << what;
        }
        ++checked;
      }
      EXPECT_GT(checked, 0) << what;
    }
  // The sphere's inside is closed: the outside does not reach its centre.
  Built sphere;
  buildEmpty(sphere, gen::sphere(6, 8));
  EXPECT_FALSE(findLeak(sphere.portals, sphere.flood, SbVec3f(0, 0, 0)).leaks);
}

TEST(Portals, DepthCeilingLeavesTrianglesInsideAndSaysSo) {
  Built b;
  buildEmpty(b, gen::walls(6, 3), STRATEGY_SAMPLED, /*ceiling*/ 3);
  EXPECT_GT(b.tree.stats.leavesWithInsideTriangles, 0);
  EXPECT_EQ(b.portals.leavesWithTrianglesInside(), b.tree.stats.leavesWithInsideTriangles);
}

// The generator's maze as triangles (its own frame, y up): walls, floor
// and, if asked, the roof.
Points mazeTriangles(const mazegen::MazeOptions& o) {
  Points out;
  auto add = [&](const mazegen::Quad& q) {
    auto p = [&](int k) { return SbVec3f(q.p[k][0], q.p[k][1], q.p[k][2]); };
    out.insert(out.end(), {p(0), p(1), p(2), p(0), p(2), p(3)});
  };
  mazegen::forEachWallQuad(mazegen::carveMaze(o.width, o.height, o.seed, o.openings), o, add);
  add(mazegen::floorQuad(o));
  if (o.roof) add(mazegen::roofQuad(o));
  return out;
}

// A roofed maze without openings is closed: no corridor is reached from
// outside. With its openings, the outside reaches every corridor, and the
// leak to the middle of cell (0, 0) enters through the entrance north of
// it; without the roof, it comes from above.
TEST(Portals, RoofedMazeIsClosedWithoutOpeningsAndLeaksThroughTheEntrance) {
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE, STRATEGY_AXIAL, STRATEGY_SAH})
    for (unsigned seed : {1u, 3u, 8u})
      for (bool openings : {false, true}) {
        const std::string what = "strategy " + std::to_string(strategy) + " maze " + std::to_string(seed) +
                                 (openings ? " with openings" : " closed");
        mazegen::MazeOptions o;
        o.width = o.height = 4;
        o.seed = seed;
        o.roof = true;
        o.openings = openings;
        // Cell (0, 0): x and z from -4 to -2 (the maze is centred), y up to 2.
        const SbVec3f corridor(-3, 1, -3);
        Built b;
        buildEmpty(b, mazeTriangles(o), strategy, 1000, seed);
        const Leak leak = findLeak(b.portals, b.flood, corridor);
        ASSERT_GE(leak.leaf, 0) << what;
        EXPECT_EQ(leak.leaks, openings) << what;
        // A perfect maze joins all its cells: the outside reaches every one
        // through the entrance, or the flood from the corridor does.
        const std::vector<unsigned char> fromCorridor = floodFromLeaf(b.portals, leak.leaf);
        for (int i = 0; i < o.width; ++i)
          for (int j = 0; j < o.height; ++j) {
            const int leaf = b.portals.leafAt(SbVec3f(-3.0f + 2 * i, 1, -3.0f + 2 * j));
            ASSERT_GE(leaf, 0) << what;
            EXPECT_EQ(b.flood.steps[leaf] >= 0, openings) << what << ": cell " << i << "," << j;
            EXPECT_TRUE(fromCorridor[leaf]) << what << ": cell " << i << "," << j;
          }
        if (!openings) continue;
        // The path crosses the outer wall's face z = -4.125 in the entrance,
        // under the roof.
        ASSERT_GE(leak.path.size(), 3u);
        bool throughEntrance = false;
        for (size_t k = 0; k + 1 < leak.path.size(); ++k) {
          const Vec3d &p = leak.path[k], &q = leak.path[k + 1];
          if ((p.z + 4.125) * (q.z + 4.125) > 0 || p.z == q.z) continue;
          const Vec3d at = p + (q - p) * ((-4.125 - p.z) / (q.z - p.z));
          throughEntrance |= at.x > -3.875 && at.x < -2.125 && at.y > 0 && at.y < 2;
        }
        EXPECT_TRUE(throughEntrance) << what;
      }
  mazegen::MazeOptions o;
  o.width = o.height = 4;
  o.seed = 3;
  o.openings = false;
  const SbVec3f corridor(-3, 1, -3);
  Built open;
  buildEmpty(open, mazeTriangles(o), STRATEGY_SAMPLED);
  const Leak fromAbove = findLeak(open.portals, open.flood, corridor);
  ASSERT_TRUE(fromAbove.leaks);
  EXPECT_LE(fromAbove.chain.size(), 3u);  // from above the walls, straight down
}

// The visible sets are conservative: for random pairs of points in empty
// leaves whose segment meets no triangle of the scene, the second leaf is
// in the first's set; and portal flow never sees more than the flood.
TEST(VisibleSets, EverySightlineIsInTheSetAndFlowIsTighterThanTheFlood) {
  struct Case {
    std::string name;
    Points points;
    SbVec3f inside;
  };
  std::vector<Case> cases;
  for (bool roof : {true, false}) {
    mazegen::MazeOptions o;
    o.width = o.height = 5;
    o.seed = 4;
    o.roof = roof;
    cases.push_back({roof ? "roofed maze" : "open maze", mazeTriangles(o), SbVec3f(-4, 1, -4)});
  }
  Points rooms;
  boxFaces(rooms, SbVec3f(0, 0, 0), SbVec3f(1, 1, 1), 1);
  boxFaces(rooms, SbVec3f(1, 0, 0), SbVec3f(2, 1, 1), 0);
  wallWithHole(rooms, 0, 1, 0, 0, 1, 1, 0.4f, 0.0f, 0.6f, 0.8f);
  cases.push_back({"two rooms", rooms, SbVec3f(0.5f, 0.5f, 0.5f)});
  cases.push_back({"sphere", gen::sphere(6, 8), SbVec3f(0, 0, 0)});

  // 20,000 pairs a scene by default; BSPMAZE_SIGHTLINE_PAIRS asks for more
  // (10^6 takes minutes: every pair is tested against every triangle).
  const char* asked = std::getenv("BSPMAZE_SIGHTLINE_PAIRS");
  const long pairs = asked && std::atol(asked) > 0 ? std::atol(asked) : 20000;
  for (const Case& c : cases) {
    Built b;
    buildEmpty(b, c.points, STRATEGY_SAMPLED);
    const std::vector<unsigned char> open = floodFromLeaf(b.portals, b.portals.leafAt(c.inside));
    std::vector<unsigned char> empty(open);
    for (size_t l = 0; l < empty.size(); ++l) empty[l] |= b.flood.steps[l] >= 0;
    const VisibleSets flow = visibleSets(b.portals, true, true, &empty);
    const VisibleSets flood = visibleSets(b.portals, false, true, &empty);
    ASSERT_GT(flow.sources, 0) << c.name;
    EXPECT_LE(flow.meanLeaves, flood.meanLeaves) << c.name;
    for (size_t l = 0; l < empty.size(); ++l)
      for (size_t m = 0; m < empty.size() && empty[l]; ++m)
        if (flow.sees[l][m]) {
          EXPECT_TRUE(flood.sees[l][m]) << c.name;
        }

    std::mt19937 random(11);
    const Vec3d lo = b.portals.world(b.portals.boxLo), hi = b.portals.world(b.portals.boxHi);
    std::uniform_real_distribution<double> x(lo.x, hi.x), y(lo.y, hi.y), z(lo.z, hi.z);
    int clear = 0, misses = 0;
    for (long k = 0; k < pairs; ++k) {
      const SbVec3f p(float(x(random)), float(y(random)), float(z(random)));
      const SbVec3f q(float(x(random)), float(y(random)), float(z(random)));
      const int a = b.portals.leafAt(p), d = b.portals.leafAt(q);
      if (a < 0 || d < 0 || !empty[a] || !empty[d]) continue;
      const Vec3d from(p[0], p[1], p[2]), along = Vec3d(q[0], q[1], q[2]) - from;
      bool hit = false;
      for (size_t t = 0; t < c.points.size() && !hit; t += 3)
        hit = rayTriangleDistance(from, along, c.points[t], c.points[t + 1], c.points[t + 2]) <= 1;
      if (hit) continue;
      ++clear;
      misses += !flow.sees[a][d];
    }
    EXPECT_GT(clear, 100) << c.name;
    EXPECT_EQ(misses, 0) << c.name << ": of " << clear << " clear sightlines";
    std::printf("%s: %d sources, mean %.1f (flood %.1f), max %d leaves, %.3f of the triangles; %d clear "
                "sightlines\n",
                c.name.c_str(), flow.sources, flow.meanLeaves, flood.meanLeaves, flow.maxLeaves,
                flow.triangleFraction, clear);
  }
}

}  // namespace

namespace {

// The whole-tree computation reports its progress and stops when asked;
// stopped, it gives no sets at all (an unfinished one would leave leaves
// out).
TEST(VisibleSets, ProgressCountsUpAndCancelLeavesNoSets) {
  mazegen::MazeOptions o;
  o.width = o.height = 6;
  o.roof = true;
  Built b;
  buildEmpty(b, mazeTriangles(o), STRATEGY_SAMPLED);
  std::vector<unsigned char> empty(b.portals.leafNodes.size());
  for (size_t l = 0; l < empty.size(); ++l) empty[l] = b.flood.steps[l] >= 0 && !b.portals.flat[l];

  std::vector<std::pair<size_t, size_t>> calls;
  const VisibleSets whole = visibleSets(b.portals, true, true, &empty, [&](size_t done, size_t total) {
    calls.emplace_back(done, total);
    return true;
  });
  ASSERT_FALSE(whole.cancelled);
  ASSERT_GE(calls.size(), 2u);
  for (size_t k = 1; k < calls.size(); ++k) {
    EXPECT_GE(calls[k].first, calls[k - 1].first);
    EXPECT_EQ(calls[k].second, calls[0].second);
  }
  EXPECT_EQ(calls.back().first, calls.back().second);
  // The same sets as without a callback.
  const VisibleSets plain = visibleSets(b.portals, true, true, &empty);
  EXPECT_EQ(whole.sees, plain.sees);
  EXPECT_EQ(whole.meanLeaves, plain.meanLeaves);

  int asked = 0;
  const VisibleSets stopped = visibleSets(b.portals, true, true, &empty, [&](size_t, size_t) {
    ++asked;
    return false;
  });
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(stopped.sees.empty());
  EXPECT_EQ(stopped.sources, 0);
}

}  // namespace

// Four rooms round a closed corner, doors A-B, B-C and C-D: a sightline
// crosses each of the two walls through the corner (x = 1 and y = 1) at
// most once, so A and D never see each other, while every other pair of
// rooms does (through two doors of the convex room between them). Portal
// flow must give exactly that, room by room, where the flood reaches D
// from A; and a brute force must find the same pairs of rooms.
TEST(VisibleSets, RoomsRoundAClosedCornerSeeWhatSightlinesReach) {
  Points points;
  boxFaces(points, SbVec3f(0, 0, 0), SbVec3f(2, 2, 1));
  wallWithHole(points, 0, 1, 0, 0, 1, 1, 0.4f, 0, 0.6f, 0.8f);  // A | B at x = 1 (u = y, v = z)
  wallWithHole(points, 1, 1, 0, 1, 1, 2, 0, 1.4f, 0.8f, 1.6f);  // B | C at y = 1 (u = z, v = x)
  wallWithHole(points, 0, 1, 1, 0, 2, 1, 1.4f, 0, 1.6f, 0.8f);  // C | D at x = 1
  quad(points, 1, 1, 0, 0, 1, 1);                               // A | D closed
  const SbVec3f corner[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};  // A, B, C, D
  auto roomOf = [](const SbVec3f& p) { return p[1] < 1 ? (p[0] < 1 ? 0 : 1) : (p[0] < 1 ? 3 : 2); };
  const bool sees[4][4] = {{1, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}};

  for (int strategy : {STRATEGY_EXHAUSTIVE, STRATEGY_SAMPLED, STRATEGY_SAH}) {
    Built b;
    buildEmpty(b, points, strategy);
    for (const SbVec3f& c : corner)
      ASSERT_FALSE(findLeak(b.portals, b.flood, c + SbVec3f(0.5f, 0.5f, 0.5f)).leaks) << "the rooms are closed";
    // Each room's leaves, found from a grid of points inside it.
    const size_t n = b.portals.leafNodes.size();
    std::vector<int> room(n, -1);
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
          for (int k = 0; k < 6; ++k) {
            const SbVec3f p = corner[r] + SbVec3f((i + 0.5f) / 12, (j + 0.5f) / 12, (k + 0.5f) / 6);
            const int leaf = b.portals.leafAt(p);
            if (leaf >= 0) room[leaf] = r;
          }
    std::vector<unsigned char> empty(n);
    for (size_t l = 0; l < n; ++l) empty[l] = room[l] >= 0;
    const VisibleSets flow = visibleSets(b.portals, true, true, &empty);
    const VisibleSets flood = visibleSets(b.portals, false, true, &empty);

    bool flowSees[4][4] = {}, floodSees[4][4] = {};
    for (size_t l = 0; l < n; ++l)
      for (size_t m = 0; m < n; ++m)
        if (empty[l] && empty[m]) {
          flowSees[room[l]][room[m]] |= flow.sees[l][m] != 0;
          floodSees[room[l]][room[m]] |= flood.sees[l][m] != 0;
        }
    // The brute force, room by room: random pairs of points, a clear
    // segment between them marks their rooms.
    bool clearSees[4][4] = {};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(0.01f, 1.99f), h(0.01f, 0.99f);
    for (int k = 0; k < 200000; ++k) {
      const SbVec3f p(u(random), u(random), h(random)), q(u(random), u(random), h(random));
      const Vec3d from(p[0], p[1], p[2]), along = Vec3d(q[0], q[1], q[2]) - from;
      bool hit = false;
      for (size_t t = 0; t < points.size() && !hit; t += 3)
        hit = rayTriangleDistance(from, along, points[t], points[t + 1], points[t + 2]) <= 1;
      if (!hit) clearSees[roomOf(p)][roomOf(q)] = true;
    }
    for (int r = 0; r < 4; ++r)
      for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("strategy " + std::to_string(strategy) + ", room " + "ABCD"[r] + " to " + "ABCD"[s]);
        EXPECT_EQ(flowSees[r][s], sees[r][s]);
        EXPECT_EQ(clearSees[r][s], sees[r][s]);
        EXPECT_TRUE(floodSees[r][s]);
      }
  }
}

namespace {

// The prepared one-leaf flow finds, for every leaf of a roofed maze, the
// set that visibleSets finds for that leaf alone and within the whole
// tree, asked in an order that reuses its state between leaves.
TEST(VisibleSetFlow, SameSetsAsVisibleSets) {
  mazegen::MazeOptions o;
  o.width = o.height = 6;
  o.roof = true;
  Built b;
  buildEmpty(b, mazeTriangles(o), STRATEGY_SAMPLED);
  const size_t n = b.portals.leafNodes.size();
  const VisibleSets whole = visibleSets(b.portals, true, true);
  VisibleSetFlow prepared(b.portals);
  auto list = [](const std::vector<unsigned char>& sees) {
    std::vector<int> out;
    for (size_t m = 0; m < sees.size(); ++m)
      if (sees[m]) out.push_back(int(m));
    return out;
  };
  int open = 0;
  for (size_t k = 0; k < 2 * n; ++k) {
    const int l = int(k < n ? k : 2 * n - 1 - k);  // up, then back down
    std::vector<unsigned char> from(n, 0);
    from[l] = 1;
    const std::vector<int> got = prepared.from(l);
    std::vector<int> alone = list(visibleSets(b.portals, true, true, &from).sees[l]);
    if (alone.empty()) alone.push_back(l);
    EXPECT_EQ(got, alone) << "leaf " << l;
    std::vector<int> inWhole = list(whole.sees[l]);
    if (inWhole.empty()) inWhole.push_back(l);
    EXPECT_EQ(got, inWhole) << "leaf " << l;
    open += got.size() > 1;
  }
  // Not a comparison of lone leaves only (most of the tree's leaves are
  // solid, inside the walls, and see themselves alone).
  EXPECT_GT(open, 100);
}

}  // namespace
