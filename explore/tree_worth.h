// What a built tree is worth for the uses of a BSP tree: the leaves'
// convex cells, the surface-area estimate of a ray query's cost, the
// expected depth of locating a point, the shape of the tree, and rays cast
// through it front to back, measured.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "bsp/convex_cell.h"
#include "bsp/split_heuristic.h"

class BspTree;
struct BspNode;

// Every built node with its level (root: 1) and its cell: the box of the
// tree's points (cellBounds: the leaves' triangles and the splitters'
// corners) cut by the ancestors' planes. Nothing is visited for a tree
// without points. Only the cells of the path to the node visited are kept
// (memory linear in the depth); the cell passed lives only for the call.
void walkCells(const BspTree& tree,
               const std::function<void(const BspNode& node, int level, const ConvexCell& cell)>& visit);
// The same from bounds the caller already has (treeBounds of `tree`).
void walkCells(const BspTree& tree, const CellBounds& bounds,
               const std::function<void(const BspNode& node, int level, const ConvexCell& cell)>& visit);
// The bounds walkCells starts from.
CellBounds treeBounds(const BspTree& tree);
// The box of the tree's points without the margin (tightCellBounds).
CellBounds tightTreeBounds(const BspTree& tree);
// The cell of the region a descent reached: `chain` is the nodes met,
// root first (descend, TreeIndex::chain); it ends at a node that has no
// children, or at an inner node whose child on the descent's side is
// missing (the region is then on that side). Starts from `bounds` (the
// tree's, treeBounds). Empty for an empty chain.
ConvexCell chainCell(const CellBounds& bounds, const std::vector<const BspNode*>& chain);
// How far a leaf's triangle may lie outside its cell: a millionth of the
// scene's size, plus 16 single-precision units in the last place of the
// scene's largest coordinate (corners and planes are single precision).
double containmentTolerance(const CellSpace& space);

// The figures below take as leaves the nodes without children and the
// childless sides of inner nodes (empty leaf cells: a random selection's
// plane may leave every triangle on one side), so the leaves' cells always
// partition the box.
struct TreeWorth {
  bool valid = false;        // the tree has points, so cells
  double boxVolume = 0;      // of the root's cell
  double boxArea = 0;
  double leafVolumeError = 0;  // |sum of the leaves' volumes - boxVolume| / boxVolume
  // The farthest a leaf triangle's corner lies outside its cell, over the
  // scene's size, and the tolerance it is held to (cellTolerance).
  double outsideRelative = 0;
  double toleranceRelative = 0;
  bool trianglesInCells = true;
  // sum_inner A(cell)/A(root) C_t + sum_leaves A(cell)/A(root) N C_i
  double rayCost = 0;
  // sum_leaves vol(cell)/vol(root) level
  double pointDepth = 0;
  // Node counts of the root's subtrees, smaller over larger (1 for a
  // root without children, 0 for a root with one).
  double balance = 1;
  // Leaf depths (the empty sides among them) against the best and worst
  // binary trees with as many leaves: (E_worst - E) / (E_worst - E_best), E the sum of the leaves'
  // depths (root 0), held within [0, 1]; 1 when best and worst agree
  // (fewer than 4 leaves).
  double depthMerit = 1;
};

// The figures of a tree, with the given costs for the ray cost.
TreeWorth treeWorth(const BspTree& tree, const SahCosts& costs);

// The depth figure of merit alone, for a list of leaf depths (root 0).
double depthMerit(const std::vector<int>& leafDepths);

// Rays cast through the tree: origins uniformly in the box of the tree's
// points, directions uniformly on the sphere, from a seeded generator.
struct RayStats {
  int rays = 0;
  double visitsMean = 0, visitsP95 = 0;  // nodes entered per ray
  double testsMean = 0, testsP95 = 0;    // triangles tested per ray
  double hitFraction = 0;
  double raysPerSecond = 0;  // with the packing of the leaves (RayCaster)
  size_t packedBytes = 0;    // held by the packed leaves while the rays ran
  // Checked against the brute force over every leaf triangle (on request):
  // rays whose nearest hit differs.
  bool checked = false;
  int mismatches = 0;
};
RayStats castRays(const BspTree& tree, int rays, unsigned seed, bool checkAgainstBruteForce);

// One ray, front to back through the tree: the nearest hit's distance
// along the unit direction (infinity for none), its leaf and triangle (the
// position of its first corner in the leaf's draw set), the nodes entered
// and the triangles tested. `leavesEntered`, when given, receives the
// leaves the ray entered, in the order it entered them. The ray ends at
// `length`: nothing reached only beyond it is entered or hit.
struct RayHit {
  double t = 0;
  const BspNode* leaf = nullptr;
  int triangle = -1;
  int visits = 0, tests = 0;
  int leaves = 0;  // of the nodes entered, the leaves
};
RayHit traceRay(const BspTree& tree, const Vec3d& origin, const Vec3d& direction,
                std::vector<const BspNode*>* leavesEntered = nullptr,
                double length = std::numeric_limits<double>::infinity());
// The same with bounds the caller already has (treeBounds of `tree`): for
// many rays through a large tree, whose bounds take a walk over all its
// triangles to find.
RayHit traceRay(const BspTree& tree, const CellBounds& bounds, const Vec3d& origin, const Vec3d& direction,
                std::vector<const BspNode*>* leavesEntered = nullptr,
                double length = std::numeric_limits<double>::infinity());
// The exact test of one triangle: the distance along `direction` at which
// the ray meets it (Moeller and Trumbore, in double precision), infinity
// for none.
double rayTriangleDistance(const Vec3d& origin, const Vec3d& direction, const SbVec3f& a, const SbVec3f& b,
                           const SbVec3f& c);
// The same by testing every leaf triangle.
double bruteForceHit(const BspTree& tree, const Vec3d& origin, const Vec3d& direction);

// The brute force for many rays: every leaf triangle copied once, in the
// order of a walk (neighbours mostly lie near each other), in blocks with a
// bounding sphere each. A block is passed over only where its sphere shows
// that no triangle of it can be met nearer than the best so far, so the
// answer is bruteForceHit's to the bit; it relies on nothing the tree's
// traversal or the quick ray test does.
class AllTriangles {
 public:
  explicit AllTriangles(const BspTree& tree);
  double nearestHit(const Vec3d& origin, const Vec3d& direction) const;

 private:
  struct Sphere {
    Vec3d centre;
    double radius = 0;
  };
  static constexpr size_t kBlock = 16;  // triangles
  std::vector<SbVec3f> corners_;
  std::vector<Sphere> blocks_;
};

// Rays through one tree with each leaf's triangles packed for a quick
// single-precision test of many at a time (explore/ray_triangles.h), which
// leaves only the triangles a ray might hit nearer than its best so far to
// the exact test: the same hit, leaf, triangle, visits and tests as
// traceRay, many times sooner. Made once for many rays, on the worker
// pool; the tree must stay as it is while the caster is used.
class RayCaster {
 public:
  explicit RayCaster(const BspTree& tree);
  ~RayCaster();
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;
  // `direction` a unit vector (as castRays draws them; another direction
  // is traced with every triangle tested exactly).
  RayHit cast(const Vec3d& origin, const Vec3d& direction) const;
  // Where a point lies: the ordinal of its leaf among the leaves, in the
  // order of a walk front first (neighbouring ordinals are mostly
  // neighbouring leaves); for ordering rays by where they start.
  size_t leafOrdinal(const Vec3d& point) const;
  // Bytes held by the packed copies.
  size_t packedBytes() const;

  struct Leaves;

 private:
  const BspTree& tree_;
  double tolerance_ = 0;
  std::unique_ptr<Leaves> leaves_;
};
