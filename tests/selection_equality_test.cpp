// The fast selections must name the same triangle as the plain ones at
// every node, and whole trees must come out identical, over scenes of very
// different kinds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include "bsp/axial_sah.h"
#include "bsp/packed_triangles.h"
#include "bsp/reference_selection.h"
#include "bsp/worker_pool.h"
#include "scene/bsp_switch.h"
#include "support/test_scenes.h"

namespace {

struct NamedScene {
  const char* name;
  std::function<std::vector<SbVec3f>()> make;
};

// UV spheres of different sizes scattered in a cube, overlapping here and
// there: nearly every triangle has a plane of its own, and planes pass
// through many spheres, so the box hierarchy's straddling cases and the
// pruning of near-balanced candidates are exercised.
std::vector<SbVec3f> scatteredSpheres(int count, int rings, int segments, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-6, 6), radius(0.5f, 2.5f);
  std::vector<SbVec3f> out;
  for (int k = 0; k < count; ++k) {
    const SbVec3f centre(pos(rng), pos(rng), pos(rng));
    for (const SbVec3f& p : gen::sphere(rings, segments, radius(rng))) out.push_back(p + centre);
  }
  return out;
}

std::vector<SbVec3f> joined(std::vector<SbVec3f> a, const std::vector<SbVec3f>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every point p as scale * p + offset.
std::vector<SbVec3f> moved(std::vector<SbVec3f> pts, float scale, const SbVec3f& offset = SbVec3f(0, 0, 0)) {
  for (SbVec3f& p : pts) p = scale * p + offset;
  return pts;
}

// Some corners NaN, infinite or beyond the usable range: such triangles
// are never candidates and are dropped when they span, but they are
// counted on every plane (a NaN corner is behind every plane).
std::vector<SbVec3f> withUnusableCorners(std::vector<SbVec3f> pts) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const SbVec3f bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {nan, nan, nan}, {3e30f, 1, 1}};
  for (size_t t = 0, k = 0; 3 * t < pts.size(); t += 13, ++k) pts[3 * t + k % 3] = bad[k % 5];
  return pts;
}

const NamedScene kScenes[] = {
    {"walls", [] { return gen::walls(10, 1); }},
    {"sphere", [] { return gen::sphere(16, 24); }},
    {"random soup", [] { return gen::randomSoup(700, 2); }},
    {"coplanar", [] { return gen::coplanar(200, 3); }},
    {"degenerate heavy", [] { return gen::degenerateHeavy(600, 4); }},
    {"scattered spheres", [] { return scatteredSpheres(6, 10, 16, 8); }},
    {"spheres around walls", [] {
       auto a = gen::walls(5, 9), b = scatteredSpheres(3, 8, 12, 10);
       a.insert(a.end(), b.begin(), b.end());
       return a;
     }},
    {"soup plus walls", [] {
       auto a = gen::walls(6, 5), b = gen::randomSoup(300, 6, 6.0f);
       a.insert(a.end(), b.begin(), b.end());
       return a;
     }},
    // Far from the origin, where coordinates keep few bits below the unit
    // and planes have large distances: spheres and walls moved by 1e6, and
    // walls (integer corners, still exact) moved by 1e7.
    {"far offset 1e6", [] {
       return moved(joined(gen::walls(5, 9), scatteredSpheres(3, 8, 12, 10)), 1, SbVec3f(1e6f, -1e6f, 1e6f));
     }},
    {"far offset 1e7", [] {
       return moved(joined(gen::walls(6, 5), gen::randomSoup(200, 12, 6.0f)), 1, SbVec3f(-1e7f, 1e7f, 1e7f));
     }},
    // Huge: edges up to 1e9, about the largest whose planes still have a
    // normal (the library squares the edges' cross product in single
    // precision); and coordinates near 1e16, within the usable range,
    // where no plane has one and the root stays a leaf.
    {"huge 1e8", [] { return moved(joined(gen::walls(6, 5), scatteredSpheres(3, 8, 12, 11)), 1e8f); }},
    {"huge 1e15", [] { return moved(joined(gen::walls(6, 5), scatteredSpheres(3, 8, 12, 11)), 1e15f); }},
    // Tiny details (edges near 1e-15, far below a proper triangle's, so
    // never candidates) around the origin, where the walls' planes x = 0,
    // y = 0 and z = 0 pass through them.
    {"tiny 1e-15 on wall planes", [] {
       return joined(moved(joined(scatteredSpheres(4, 8, 12, 12), gen::randomSoup(200, 13, 3.0f)), 1e-15f),
                     moved(gen::walls(5, 3), 1, SbVec3f(-2, -1, -2)));
     }},
    // Small details beside walls a hundred thousand times their size.
    {"mixed scale", [] {
       return joined(joined(moved(gen::walls(5, 4), 1e5f, SbVec3f(-2e5f, -1e5f, -2e5f)),
                            scatteredSpheres(3, 8, 12, 14)),
                     gen::randomSoup(200, 15, 8.0f));
     }},
    {"unusable corners", [] { return withUnusableCorners(joined(gen::walls(6, 5), gen::randomSoup(300, 6, 6.0f))); }},
};

void forEachBuilt(BspNode* n, const std::function<void(BspNode*)>& f) {
  f(n);
  if (n->childFlags & HAS_FRONT) forEachBuilt(n->front, f);
  if (n->childFlags & HAS_BACK) forEachBuilt(n->back, f);
}

// Every built node with its cell: the root's box cut by the ancestors'
// splitting planes.
void forEachCell(BspNode* n, const CellSpace& space, const ConvexCell& cell,
                 const std::function<void(BspNode*, const ConvexCell&)>& f) {
  f(n, cell);
  if (n->childFlags == 0) return;
  ConvexCell front, back;
  cell.split(space.plane(SbPlane(*n->splitPoints[0], *n->splitPoints[1], *n->splitPoints[2])),
             splitTolerance(space), front, back);
  if (n->childFlags & HAS_FRONT) forEachCell(n->front, space, front, f);
  if (n->childFlags & HAS_BACK) forEachCell(n->back, space, back, f);
}

// The weights of the scoring selections, and the costs of the surface-area
// one, that trees are compared under: the defaults first, then weights
// that favour balance alone, cuts alone, both unusually, or neither (every
// acceptable plane ties, the earliest wins).
struct Weights {
  int balance, cut;
  double traversal, intersection;
};
const Weights kWeights[] = {{5, 75, 1, 1.5}, {1, 0, 0, 1}, {0, 1, 3, 0.25}, {40, 3, 1, 1.5}, {0, 0, 1, 1.5}};

void setWeights(BspTree& tree, const Weights& w) {
  tree.heuristic.balanceWeight = w.balance;
  tree.heuristic.cutWeight = w.cut;
  tree.sah.traversal = w.traversal;
  tree.sah.intersection = w.intersection;
}

// Every node of a sampled build is asked again, with both selections drawing
// from the same seed; both answers and the generator's state must agree.
TEST(SelectionEquality, SameTriangleAtEveryNode) {
  for (const NamedScene& scene : kScenes) {
    BspTree tree;
    tree.keepWorkSets = true;  // every node is asked again after the build
    std::srand(5);
    tree.setParameters(7, 20, STRATEGY_SAMPLED, 50, false);
    loadTriangles(tree, scene.make());
    int node = 0;
    forEachBuilt(tree.root, [&](BspNode* n) {
      if (n->triangles.empty()) return;
      ++node;
      EXPECT_EQ(tree.chooseSplitterExhaustive(n), reference::chooseSplitterExhaustive(tree, n))
          << scene.name << " node " << node;
      std::srand(node);
      const int fast = tree.chooseSplitterSampled(n);
      const int fastNext = std::rand();
      std::srand(node);
      EXPECT_EQ(fast, reference::chooseSplitterSampled(tree, n)) << scene.name << " node " << node;
      EXPECT_EQ(fastNext, std::rand()) << scene.name << " node " << node;
      EXPECT_EQ(tree.chooseSplitterAxial(n), reference::chooseSplitterAxial(tree, n))
          << scene.name << " node " << node;
    });
    // The surface-area selection in every node's cell.
    const CellBounds bounds = nodeBounds(*tree.root);
    if (!bounds.valid) continue;
    node = 0;
    forEachCell(tree.root, bounds.space, bounds.cell, [&](BspNode* n, const ConvexCell& cell) {
      if (n->triangles.empty()) return;
      ++node;
      double fastCost = 0, referenceCost = 0;
      EXPECT_EQ(tree.chooseSplitterSahIn(n, bounds.space, cell, &fastCost),
                reference::chooseSplitterSahIn(tree, n, bounds.space, cell, &referenceCost))
          << scene.name << " node " << node;
      EXPECT_EQ(fastCost, referenceCost) << scene.name << " node " << node;
    });
  }
}

// The surface-area selections weigh a plane by the areas splitAreas gives:
// they must be the areas of the parts split() makes, to the last bit, in
// every node's cell, for the node's candidate planes and for planes
// through the cell's own corners (corners on the plane, whole faces on
// it, parts without area).
TEST(SelectionEquality, SplitAreasAreThoseOfTheSplitParts) {
  for (const NamedScene& scene : kScenes) {
    BspTree tree;
    tree.keepWorkSets = true;
    tree.setParameters(6, 20, STRATEGY_SAH, 50, false);
    loadTriangles(tree, scene.make());
    const CellBounds bounds = nodeBounds(*tree.root);
    if (!bounds.valid) continue;
    const double tolerance = splitTolerance(bounds.space);
    int planes = 0, mismatches = 0;
    auto compare = [&](const ConvexCell& cell, const CellPlane& plane) {
      ConvexCell front, back;
      cell.split(plane, tolerance, front, back);
      double frontArea = -1, backArea = -1;
      cell.splitAreas(plane, tolerance, frontArea, backArea);
      ++planes;
      mismatches += frontArea != front.area() || backArea != back.area();
    };
    forEachCell(tree.root, bounds.space, bounds.cell, [&](BspNode* n, const ConvexCell& cell) {
      const TriangleList& tris = n->triangles;
      for (size_t p = 0; p < tris.size(); p += 3)
        if (isProperTriangle(tris[p], tris[p + 1], tris[p + 2]))
          compare(cell, bounds.space.plane(trianglePlane(tris, static_cast<int>(p))));
      // Through three corners of the cell: of one face, and of three.
      for (size_t f = 0; f < cell.faces(); ++f) {
        const Vec3d* a = cell.faceBegin(f);
        const Vec3d* b = cell.faceBegin((f + 1) % cell.faces());
        const Vec3d* c = cell.faceBegin((f + 2) % cell.faces());
        for (const auto& corners : {std::array<Vec3d, 3>{a[0], a[1], a[2]}, std::array<Vec3d, 3>{a[0], b[1], c[2]}}) {
          const Vec3d normal = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
          const double length = std::sqrt(normal.dot(normal));
          if (!(length > 0)) continue;
          CellPlane plane;
          plane.n = normal * (1 / length);
          plane.d = plane.n.dot(corners[0]);
          compare(cell, plane);
        }
      }
    });
    EXPECT_GT(planes, 100) << scene.name;
    EXPECT_EQ(mismatches, 0) << scene.name << " of " << planes;
  }
}

std::vector<long> treeShape(const std::vector<SbVec3f>& pts, int strategy, bool reference,
                            const Weights& weights = kWeights[0]) {
  initCoin();  // the library's first initialisation draws random numbers itself
  BspTree tree;
  std::srand(77);
  tree.setParameters(10, 20, strategy, 50, false);
  setWeights(tree, weights);
  tree.useReferenceSelection = reference;
  loadTriangles(tree, pts);
  std::vector<long> shape = {tree.nodeCount, tree.origVertexCount / 3, tree.bspVertexCount / 3};
  forEachBuilt(tree.root, [&](BspNode* n) {
    shape.insert(shape.end(), {long(n->splitIndex), long(n->childFlags), long(n->leafTriangles.size()),
                               long(n->switchNode->sideFlags)});
  });
  return shape;
}

// Whole trees, with the counting on the AVX-512 code (where the processor
// has it) or the portable code, and with the process pool at 0, 1 and 3
// workers: 1, 2 and 4 threads. One thread takes no parallel path; two and
// four score large nodes in parallel, pack on the pool and prepare back
// children ahead, on any machine.
class SelectionEqualityOn : public ::testing::TestWithParam<std::tuple<bool, unsigned>> {
 protected:
  void SetUp() override {
    PackedTriangles::usePortableCode(std::get<0>(GetParam()));
    WorkerPool::setInstanceWorkers(std::get<1>(GetParam()));
  }
  void TearDown() override {
    PackedTriangles::usePortableCode(false);
    WorkerPool::setInstanceWorkers(defaultWorkers_);
  }
  const unsigned defaultWorkers_ = WorkerPool::instance().workers();
};
INSTANTIATE_TEST_SUITE_P(CodeAndPool, SelectionEqualityOn,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(0u, 1u, 3u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "portable" : "best") + "_" +
                                  std::to_string(std::get<1>(info.param) + 1) + "_threads";
                         });

TEST_P(SelectionEqualityOn, WholeTreesAreIdentical) {
  for (const NamedScene& scene : kScenes) {
    const auto pts = scene.make();
    for (int strategy : {STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE, STRATEGY_AXIAL, STRATEGY_SAH}) {
      // The weights matter to three of them (axial has none).
      for (const Weights& w : kWeights) {
        EXPECT_EQ(treeShape(pts, strategy, false, w), treeShape(pts, strategy, true, w))
            << scene.name << " strategy " << strategy << " weights " << w.balance << "/" << w.cut << " costs "
            << w.traversal << "/" << w.intersection;
        if (strategy == STRATEGY_AXIAL) break;
      }
    }
  }
}

// Weights given as the defaults are the defaults: the same trees as
// without them, through the run options too.
TEST(SelectionWeights, DefaultsGiveTodaysTrees) {
  const auto pts = joined(gen::walls(6, 5), scatteredSpheres(3, 8, 12, 10));
  for (int strategy : {STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
    const auto plain = treeShape(pts, strategy, false);
    EXPECT_EQ(treeShape(pts, strategy, false, {5, 75, 1, 1.5}), plain);
    EXPECT_NE(treeShape(pts, strategy, false, {1, 0, 1, 1.5}), plain);  // other weights, other trees
  }
}

}  // namespace
