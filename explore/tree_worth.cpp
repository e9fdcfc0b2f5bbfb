#include "explore/tree_worth.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <unordered_map>

#include "bsp/axial_sah.h"
#include "bsp/bsp_tree.h"
#include "bsp/worker_pool.h"
#include "explore/ray_triangles.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

SbPlane splitterPlane(const BspNode& n) {
  return SbPlane(*n.splitPoints[0], *n.splitPoints[1], *n.splitPoints[2]);
}

bool isInner(const BspNode& n) { return (n.childFlags & (HAS_FRONT | HAS_BACK)) != 0 && n.splitPoints[0]; }

void collectPoints(const BspNode& n, std::vector<const SbVec3f*>& out) {
  out.insert(out.end(), n.leafTriangles.begin(), n.leafTriangles.end());
  if (n.splitPoints[0]) out.insert(out.end(), n.splitPoints, n.splitPoints + 3);
  if (n.childFlags & HAS_FRONT) collectPoints(*n.front, out);
  if (n.childFlags & HAS_BACK) collectPoints(*n.back, out);
}

// The cells of a tree, front subtree first, with the childless side of a
// node taken as what it is: a leaf cell that holds nothing (visited with
// no node). Only the path's cells are alive at a time: a node's cell is
// cut into its children's and dropped, a childless side's is visited and
// dropped before the other side is walked, and a pending back cell waits
// only while its node's front subtree is walked. On a chain of
// single-child levels that keeps memory linear in the depth, although
// every cell there has as many faces as levels above it.
struct CellWalk {
  const CellSpace& space;
  const std::function<void(const BspNode* node, int level, const ConvexCell& cell)>& visit;
  // The planes of the cell being visited, each with the side it lies on
  // (+1 front).
  std::vector<std::pair<CellPlane, int>> path;
  void go(const BspNode& n, int level, ConvexCell cell) {
    visit(&n, level, cell);
    if (!isInner(n)) return;
    const CellPlane plane = space.plane(splitterPlane(n));
    ConvexCell front, back;
    cell.split(plane, splitTolerance(space), front, back);
    cell = ConvexCell();
    const bool hasFront = n.childFlags & HAS_FRONT, hasBack = n.childFlags & HAS_BACK;
    for (int side : {1, -1}) {
      if (side > 0 ? hasFront : hasBack) continue;
      ConvexCell& empty = side > 0 ? front : back;
      path.push_back({plane, side});
      visit(nullptr, level + 1, empty);
      path.pop_back();
      empty = ConvexCell();
    }
    if (hasFront) {
      path.push_back({plane, 1});
      go(*n.front, level + 1, std::move(front));
      path.pop_back();
    }
    if (hasBack) {
      path.push_back({plane, -1});
      go(*n.back, level + 1, std::move(back));
      path.pop_back();
    }
  }
};

}  // namespace

ConvexCell chainCell(const CellBounds& bounds, const std::vector<const BspNode*>& chain) {
  if (chain.empty() || !bounds.valid) return {};
  ConvexCell cell = bounds.cell;
  for (size_t k = 0; k < chain.size(); ++k) {
    const BspNode& n = *chain[k];
    if (!isInner(n)) break;
    const BspNode* next = k + 1 < chain.size() ? chain[k + 1] : nullptr;
    // Past the end of the chain the region is on the side without a child.
    const bool front = next ? (n.childFlags & HAS_FRONT) && next == n.front : !(n.childFlags & HAS_FRONT);
    ConvexCell f, b;
    cell.split(bounds.space.plane(splitterPlane(n)), splitTolerance(bounds.space), f, b);
    cell = std::move(front ? f : b);
    if (!next) break;
  }
  return cell;
}

namespace {

int countNodes(const BspNode* n) {
  if (!n) return 0;
  return 1 + ((n->childFlags & HAS_FRONT) ? countNodes(n->front) : 0) +
         ((n->childFlags & HAS_BACK) ? countNodes(n->back) : 0);
}

// The smallest and largest sums of leaf depths of a binary tree with
// `leaves` leaves whose inner nodes have two children.
double bestDepthSum(long leaves) {
  long q = 0;
  while ((2L << q) <= leaves) ++q;  // 2^q <= leaves < 2^(q+1)
  return double(leaves) * double(q) + 2.0 * double(leaves - (1L << q));
}
double worstDepthSum(long leaves) { return double(leaves) * double(leaves + 1) / 2.0 - 1.0; }

// The ray meets the triangle at t >= 0 (Moeller and Trumbore, in double
// precision); infinity if not.
double hitTriangle(const Vec3d& o, const Vec3d& d, const SbVec3f& a, const SbVec3f& b, const SbVec3f& c) {
  const Vec3d p0(a[0], a[1], a[2]), e1 = Vec3d(b[0], b[1], b[2]) - p0, e2 = Vec3d(c[0], c[1], c[2]) - p0;
  const Vec3d p = d.cross(e2);
  const double det = e1.dot(p);
  if (det == 0) return INF;
  const double inv = 1.0 / det;
  const Vec3d s = o - p0;
  const double u = s.dot(p) * inv;
  if (u < 0 || u > 1) return INF;
  const Vec3d q = s.cross(e1);
  const double v = d.dot(q) * inv;
  if (v < 0 || u + v > 1) return INF;
  const double t = e2.dot(q) * inv;
  return t >= 0 ? t : INF;
}

}  // namespace

// A tree's leaves (the nodes a ray tests triangles in), front first, each
// with its triangles packed for rays.
struct RayCaster::Leaves {
  std::vector<const BspNode*> nodes;
  std::unordered_map<const BspNode*, size_t> ordinal;
  std::vector<std::unique_ptr<RayTriangles>> packs;
  const RayTriangles* packOf(const BspNode& n) const {
    const auto it = ordinal.find(&n);
    return it == ordinal.end() ? nullptr : packs[it->second].get();
  }
};

namespace {

// Front to back through the tree. A leaf's triangles lie in its cell only
// within `tolerance` (their corners are single-precision points), so each
// side of a plane is taken as its half-space widened by the tolerance: the
// stretch of the ray in a child is where it is no farther than that on the
// other side. The children are entered in the order the ray reaches them,
// and a child is skipped when the ray reaches it only beyond the nearest
// hit found. Every hit on a triangle lies in its leaf's widened stretch,
// so the nearest hit is the brute force's. With `packed`, a leaf's
// triangles first go through the quick test, and only those it keeps
// through the exact one, in the same order: a triangle it drops would not
// have hit nearer than the best, so hit, leaf, triangle and traversal are
// the same.
struct Tracer {
  const Vec3d o, d;
  double tolerance;
  RayHit hit{INF, nullptr, -1, 0, 0};
  double length = INF;
  std::vector<const BspNode*>* leavesEntered = nullptr;
  const RayCaster::Leaves* packed = nullptr;
  void go(const BspNode& n, double t0, double t1) {
    ++hit.visits;
    if (!isInner(n)) {
      ++hit.leaves;
      if (leavesEntered) leavesEntered->push_back(&n);
      const TriangleList& tris = n.leafTriangles;
      hit.tests += static_cast<int>(tris.size() / 3);
      if (const RayTriangles* pack = packed ? packed->packOf(n) : nullptr) {
        thread_local std::vector<uint32_t> kept;
        if (kept.size() < pack->size() + RayTriangles::BLOCK) kept.resize(pack->size() + RayTriangles::BLOCK);
        const size_t count = pack->candidates(o, d, hit.t, kept.data());
        for (size_t k = 0; k < count; ++k) {
          const size_t p = 3 * size_t{kept[k]};
          const double t = hitTriangle(o, d, *tris[p], *tris[p + 1], *tris[p + 2]);
          if (t < hit.t && t <= length) hit.t = t, hit.leaf = &n, hit.triangle = static_cast<int>(p);
        }
        return;
      }
      for (size_t p = 0; p < tris.size(); p += 3) {
        const double t = hitTriangle(o, d, *tris[p], *tris[p + 1], *tris[p + 2]);
        if (t < hit.t && t <= length) hit.t = t, hit.leaf = &n, hit.triangle = static_cast<int>(p);
      }
      return;
    }
    const SbPlane plane = splitterPlane(n);
    const Vec3d nn(plane.getNormal()[0], plane.getNormal()[1], plane.getNormal()[2]);
    // s(t) = dist + slope t, the signed distance from the plane at t.
    const double dist = nn.dot(o) - plane.getDistanceFromOrigin();
    const double slope = nn.dot(d);
    struct Stretch {
      const BspNode* child;
      double a, b;
    } side[2];
    // Front: s(t) >= -tolerance; back: -s(t) >= -tolerance.
    for (int k = 0; k < 2; ++k) {
      const double sign = k == 0 ? 1.0 : -1.0;
      const double s0 = sign * dist + tolerance, m = sign * slope;  // want s0 + m t >= 0
      double a = t0, b = t1;
      if (m > 0)
        a = std::max(a, -s0 / m);
      else if (m < 0)
        b = std::min(b, -s0 / m);
      else if (s0 < 0)
        a = INF;
      const bool has = n.childFlags & (k == 0 ? HAS_FRONT : HAS_BACK);
      side[k] = {has && a <= b ? (k == 0 ? n.front : n.back) : nullptr, a, b};
    }
    if (side[1].a < side[0].a) std::swap(side[0], side[1]);
    for (const Stretch& st : side)
      if (st.child && st.a <= hit.t) go(*st.child, st.a, st.b);
  }
};

double percentile95(std::vector<int> v) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.95 * double(v.size()))) - 1);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

double containmentTolerance(const CellSpace& space) {
  // Corners are single-precision points and planes single-precision
  // normals and distances: a corner may lie off its plane by a few units
  // in the last place of the coordinates, on top of the cut pieces'
  // rounding.
  double largest = 0;
  for (double c : {space.origin.x, space.origin.y, space.origin.z}) largest = std::max(largest, std::fabs(c));
  largest += space.size;
  return 1e-6 * space.size + 16 * FLT_EPSILON * largest;
}

CellBounds treeBounds(const BspTree& tree) {
  std::vector<const SbVec3f*> points;
  if (tree.root) collectPoints(*tree.root, points);
  return cellBounds(points);
}

CellBounds tightTreeBounds(const BspTree& tree) {
  std::vector<const SbVec3f*> points;
  if (tree.root) collectPoints(*tree.root, points);
  return tightCellBounds(points);
}

void walkCells(const BspTree& tree, const std::function<void(const BspNode&, int, const ConvexCell&)>& visit) {
  walkCells(tree, treeBounds(tree), visit);
}

void walkCells(const BspTree& tree, const CellBounds& bounds,
               const std::function<void(const BspNode&, int, const ConvexCell&)>& visit) {
  if (!bounds.valid) return;
  const std::function<void(const BspNode*, int, const ConvexCell&)> nodesOnly =
      [&](const BspNode* n, int level, const ConvexCell& cell) {
        if (n) visit(*n, level, cell);
      };
  CellWalk{bounds.space, nodesOnly, {}}.go(*tree.root, 1, bounds.cell);
}

double depthMerit(const std::vector<int>& leafDepths) {
  const long leaves = static_cast<long>(leafDepths.size());
  if (leaves < 3) return 1;
  double sum = 0;
  for (int d : leafDepths) sum += d;
  const double best = bestDepthSum(leaves), worst = worstDepthSum(leaves);
  if (worst <= best) return 1;  // three leaves: every binary tree has the same depths
  return std::clamp((worst - sum) / (worst - best), 0.0, 1.0);
}

TreeWorth treeWorth(const BspTree& tree, const SahCosts& costs) {
  TreeWorth w;
  const CellBounds bounds = treeBounds(tree);
  if (!bounds.valid) return w;
  w.valid = true;
  const CellSpace& space = bounds.space;
  w.boxVolume = bounds.cell.volume();
  w.boxArea = bounds.cell.area();
  const double tolerance = containmentTolerance(space);
  w.toleranceRelative = tolerance / space.size;

  double volumes = 0, outside = 0;
  std::vector<int> leafDepths;
  std::function<void(const BspNode*, int, const ConvexCell&)> visit;
  CellWalk walk{space, visit, {}};
  // Leaves are the nodes without children and the childless sides of
  // inner nodes: empty cells, which hold no triangle but are part of the
  // box a point is located in and a ray crosses.
  visit = [&](const BspNode* n, int level, const ConvexCell& cell) {
    const double areaShare = cell.area() / w.boxArea;
    if (n && isInner(*n)) {
      w.rayCost += areaShare * costs.traversal;
      return;
    }
    const double volume = cell.volume();
    volumes += volume;
    if (n) w.rayCost += areaShare * double(n->leafTriangles.size() / 3) * costs.intersection;
    w.pointDepth += volume / w.boxVolume * level;
    leafDepths.push_back(level - 1);
    if (!n) return;
    for (const SbVec3f* p : n->leafTriangles) {
      const Vec3d local = space.local(*p);
      for (const auto& a : walk.path) outside = std::max(outside, -a.second * a.first.distance(local));
    }
  };
  walk.go(*tree.root, 1, bounds.cell);
  w.leafVolumeError = std::fabs(volumes - w.boxVolume) / w.boxVolume;
  w.outsideRelative = outside / space.size;
  w.trianglesInCells = outside <= tolerance;
  const BspNode& r = *tree.root;
  if (isInner(r)) {
    const int f = (r.childFlags & HAS_FRONT) ? countNodes(r.front) : 0;
    const int b = (r.childFlags & HAS_BACK) ? countNodes(r.back) : 0;
    w.balance = std::max(f, b) > 0 ? double(std::min(f, b)) / double(std::max(f, b)) : 1.0;
  }
  w.depthMerit = depthMerit(leafDepths);
  return w;
}

RayHit traceRay(const BspTree& tree, const Vec3d& origin, const Vec3d& direction,
                std::vector<const BspNode*>* leavesEntered, double length) {
  return traceRay(tree, treeBounds(tree), origin, direction, leavesEntered, length);
}

RayHit traceRay(const BspTree& tree, const CellBounds& bounds, const Vec3d& origin, const Vec3d& direction,
                std::vector<const BspNode*>* leavesEntered, double length) {
  Tracer tracer{origin, direction, containmentTolerance(bounds.space)};
  tracer.leavesEntered = leavesEntered;
  tracer.length = length;
  if (tree.root && length >= 0) tracer.go(*tree.root, 0, length);
  return tracer.hit;
}

double rayTriangleDistance(const Vec3d& origin, const Vec3d& direction, const SbVec3f& a, const SbVec3f& b,
                           const SbVec3f& c) {
  return hitTriangle(origin, direction, a, b, c);
}

double bruteForceHit(const BspTree& tree, const Vec3d& origin, const Vec3d& direction) {
  double best = INF;
  std::function<void(const BspNode&)> go = [&](const BspNode& n) {
    const TriangleList& tris = n.leafTriangles;
    for (size_t p = 0; p < tris.size(); p += 3)
      best = std::min(best, hitTriangle(origin, direction, *tris[p], *tris[p + 1], *tris[p + 2]));
    if (n.childFlags & HAS_FRONT) go(*n.front);
    if (n.childFlags & HAS_BACK) go(*n.back);
  };
  if (tree.root) go(*tree.root);
  return best;
}

AllTriangles::AllTriangles(const BspTree& tree) {
  std::function<void(const BspNode&)> go = [&](const BspNode& n) {
    for (const SbVec3f* corner : n.leafTriangles) corners_.push_back(*corner);
    if (n.childFlags & HAS_FRONT) go(*n.front);
    if (n.childFlags & HAS_BACK) go(*n.back);
  };
  if (tree.root) go(*tree.root);
  for (size_t first = 0; first < corners_.size(); first += 3 * kBlock) {
    const size_t end = std::min(corners_.size(), first + 3 * kBlock);
    double lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
    for (size_t k = first; k < end; ++k)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], double(corners_[k][a])), hi[a] = std::max(hi[a], double(corners_[k][a]));
    Sphere s;
    s.centre = Vec3d((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    for (size_t k = first; k < end; ++k) {
      const Vec3d w = Vec3d(corners_[k][0], corners_[k][1], corners_[k][2]) - s.centre;
      s.radius = std::max(s.radius, std::sqrt(w.dot(w)));
    }
    // Enlarged past the rounding of the distances taken to it.
    s.radius = s.radius * (1 + 1e-9) + 1e-12 * std::sqrt(s.centre.dot(s.centre));
    blocks_.push_back(s);
  }
}

double AllTriangles::nearestHit(const Vec3d& o, const Vec3d& d) const {
  double best = INF;
  const double length = std::sqrt(d.dot(d));
  if (!(length > 0)) return best;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const Sphere& s = blocks_[b];
    // Every point of the block lies within the sphere, so a hit on it lies
    // no nearer along the ray than `along - radius` (in lengths of the
    // direction: t times `length`), and the ray must pass within `radius`
    // of the centre. The slack covers the rounding of these tests; what
    // they pass is tested exactly.
    const Vec3d w = s.centre - o;
    const double ww = w.dot(w), along = w.dot(d) / length, r = s.radius;
    const double slack = 1e-9 * (std::sqrt(ww) + r);
    if (along + r < -slack) continue;                              // behind the origin
    if (along - r > best * length + slack) continue;               // beyond the best hit
    if (ww - along * along > r * r + 1e-9 * (ww + r * r)) continue;  // passes it by
    const size_t end = std::min(corners_.size(), (b + 1) * 3 * kBlock);
    for (size_t k = b * 3 * kBlock; k < end; k += 3)
      best = std::min(best, hitTriangle(o, d, corners_[k], corners_[k + 1], corners_[k + 2]));
  }
  return best;
}

namespace {

void collectLeaves(const BspNode& n, std::vector<const BspNode*>& out) {
  if (!isInner(n)) {
    out.push_back(&n);
    return;
  }
  if (n.childFlags & HAS_FRONT) collectLeaves(*n.front, out);
  if (n.childFlags & HAS_BACK) collectLeaves(*n.back, out);
}

}  // namespace

RayCaster::RayCaster(const BspTree& tree) : tree_(tree), leaves_(std::make_unique<Leaves>()) {
  tolerance_ = containmentTolerance(treeBounds(tree).space);
  if (!tree.root) return;
  Leaves& l = *leaves_;
  collectLeaves(*tree.root, l.nodes);
  l.packs.resize(l.nodes.size());
  for (size_t k = 0; k < l.nodes.size(); ++k) l.ordinal[l.nodes[k]] = k;
  parallelFor(l.nodes.size(), WorkerPool::instance().workers() + 1, 1, [&](size_t k) {
    l.packs[k] = std::make_unique<RayTriangles>(l.nodes[k]->leafTriangles);
    return true;
  });
}

RayCaster::~RayCaster() = default;

RayHit RayCaster::cast(const Vec3d& origin, const Vec3d& direction) const {
  Tracer tracer{origin, direction, tolerance_};
  tracer.packed = leaves_.get();
  if (tree_.root) tracer.go(*tree_.root, 0, INF);
  return tracer.hit;
}

size_t RayCaster::leafOrdinal(const Vec3d& point) const {
  const BspNode* n = tree_.root;
  if (!n) return 0;
  while (isInner(*n)) {
    const SbPlane plane = splitterPlane(*n);
    const Vec3d normal(plane.getNormal()[0], plane.getNormal()[1], plane.getNormal()[2]);
    const bool front = normal.dot(point) >= plane.getDistanceFromOrigin();
    n = (front && (n->childFlags & HAS_FRONT)) || !(n->childFlags & HAS_BACK) ? n->front : n->back;
  }
  const auto it = leaves_->ordinal.find(n);
  return it == leaves_->ordinal.end() ? 0 : it->second;
}

size_t RayCaster::packedBytes() const {
  size_t bytes = 0;
  for (const auto& p : leaves_->packs) bytes += p->bytes();
  return bytes;
}

RayStats castRays(const BspTree& tree, int rays, unsigned seed, bool check) {
  RayStats s;
  const CellBounds bounds = treeBounds(tree);
  if (!bounds.valid || rays <= 0) return s;
  // The rays first, from one generator, so that they do not depend on the
  // threads that cast them.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double lo[3], hi[3];
  const ConvexCell& box = bounds.cell;
  for (int k = 0; k < 3; ++k) lo[k] = INF, hi[k] = -INF;
  for (size_t f = 0; f < box.faces(); ++f)
    for (size_t c = 0; c < box.faceSize(f); ++c) {
      const Vec3d p = box.faceBegin(f)[c] + bounds.space.origin;
      const double v[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
  std::vector<Vec3d> origins(static_cast<size_t>(rays)), directions(static_cast<size_t>(rays));
  for (int r = 0; r < rays; ++r) {
    origins[size_t(r)] = Vec3d(lo[0] + unit(rng) * (hi[0] - lo[0]), lo[1] + unit(rng) * (hi[1] - lo[1]),
                               lo[2] + unit(rng) * (hi[2] - lo[2]));
    const double z = 2 * unit(rng) - 1, phi = 2 * M_PI * unit(rng), rho = std::sqrt(std::max(0.0, 1 - z * z));
    directions[size_t(r)] = Vec3d(rho * std::cos(phi), rho * std::sin(phi), z);
  }
  const size_t n = static_cast<size_t>(rays);
  std::vector<int> visits(n), tests(n);
  std::vector<double> nearest(n);
  std::vector<char> wrong(n);
  // Timed with the packing of the leaves. Rays are cast in the order of
  // the leaves they start in, and of the octants they head to, so that
  // rays cast one after another mostly test the same leaves, which are
  // then in the cache; each keeps its own place in the figures.
  const auto started = std::chrono::steady_clock::now();
  const RayCaster caster(tree);
  std::vector<size_t> order(n), key(n);
  std::iota(order.begin(), order.end(), size_t{0});
  for (size_t r = 0; r < n; ++r) {
    const Vec3d& d = directions[r];
    key[r] = 8 * caster.leafOrdinal(origins[r]) + (d.x < 0) + 2 * (d.y < 0) + 4 * (d.z < 0);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  parallelFor(n, WorkerPool::instance().workers() + 1, 256, [&](size_t k) {
    const size_t r = order[k];
    const RayHit hit = caster.cast(origins[r], directions[r]);
    visits[r] = hit.visits;
    tests[r] = hit.tests;
    nearest[r] = hit.t;
    return true;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  s.packedBytes = caster.packedBytes();
  if (check) {
    // Against the hits found above: the rays are not cast again.
    s.checked = true;
    const AllTriangles all(tree);
    parallelFor(n, WorkerPool::instance().workers() + 1, 16, [&](size_t r) {
      wrong[r] = nearest[r] != all.nearestHit(origins[r], directions[r]);
      return true;
    });
    for (char x : wrong) s.mismatches += x;
  }
  s.rays = rays;
  long v = 0, t = 0, h = 0;
  for (int r = 0; r < rays; ++r) v += visits[size_t(r)], t += tests[size_t(r)], h += nearest[size_t(r)] < INF;
  s.visitsMean = double(v) / rays;
  s.testsMean = double(t) / rays;
  s.hitFraction = double(h) / rays;
  s.visitsP95 = percentile95(visits);
  s.testsP95 = percentile95(tests);
  s.raysPerSecond = seconds > 0 ? rays / seconds : 0;
  return s;
}
