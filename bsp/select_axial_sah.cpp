// The axial and the surface-area selections. Both take every proper
// triangle of the node as a candidate (leaving its own triangle out of its
// counts, accepting a plane only with triangles on both sides, ties to the
// earlier candidate), as the exhaustive selection does, and count with the
// packed triangles: candidates on one plane are counted once, and a count
// stops as soon as a lower bound shows the plane cannot win. Large nodes
// are counted on the worker pool, a chunk of planes at a time from a
// shared counter, against one best shared by the threads; the answer is
// the smallest rank over every candidate whichever thread finds it, so it
// does not depend on the order the planes are counted in.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bsp/axial_sah.h"
#include "bsp/packed_triangles.h"
#include "bsp/plane_values.h"
#include "bsp/reference_selection.h"
#include "bsp/worker_pool.h"

namespace {

// Threads for a node of `triangles` counted against `planes` planes: one
// for small nodes, where handing work to another thread costs more than
// it saves (the exhaustive selection's threshold).
unsigned threadsFor(size_t triangles, size_t planes) {
  return double(triangles) * double(planes) > 1e5 ? WorkerPool::instance().workers() + 1 : 1;
}

// Planes handed to a thread at a time.
constexpr size_t GROUP_CHUNK = 8;


// The node's candidates grouped by plane (bitwise equal planes classify
// alike): group g has the candidates members[start[g] .. start[g + 1]),
// ascending, each a triangle ordinal that is also its identity.
struct PlaneGroups {
  std::vector<PlaneValues> planes;
  std::vector<int> start;
  std::vector<int> members;
  size_t size() const { return planes.size(); }
};

PlaneGroups groupByPlane(const BspNode& node) {
  // The plane's four floats as two words: equal words, equal planes (the
  // order of the words is arbitrary; it only gathers equal ones).
  struct Entry {
    uint64_t bits[2];
    int ordinal;
  };
  const TriangleList& tris = node.triangles;
  std::vector<Entry> entries;
  entries.reserve(tris.size() / 3);
  for (size_t p = 0; p < tris.size(); p += 3) {
    if (!node.allProper && !isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    const PlaneValues v(trianglePlane(tris, static_cast<int>(p)));
    Entry e;
    const float f[4] = {v.nx, v.ny, v.nz, v.d};
    std::memcpy(e.bits, f, sizeof f);
    e.ordinal = static_cast<int>(p / 3);
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.bits[0] != b.bits[0]) return a.bits[0] < b.bits[0];
    if (a.bits[1] != b.bits[1]) return a.bits[1] < b.bits[1];
    return a.ordinal < b.ordinal;
  });
  PlaneGroups g;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (k == 0 || entries[k].bits[0] != entries[k - 1].bits[0] || entries[k].bits[1] != entries[k - 1].bits[1]) {
      float f[4];
      std::memcpy(f, entries[k].bits, sizeof f);
      PlaneValues v;
      v.nx = f[0], v.ny = f[1], v.nz = f[2], v.d = f[3];
      g.planes.push_back(v);
      g.start.push_back(static_cast<int>(k));
    }
    g.members.push_back(entries[k].ordinal);
  }
  g.start.push_back(static_cast<int>(entries.size()));
  return g;
}

// A node's candidates grouped by plane, and its triangles packed for
// counting. The packing does not depend on the candidates: on a large node
// it is made on the pool while this thread groups them, and this thread
// joins in when it is done with them.
struct Prepared {
  PlaneGroups groups;
  std::unique_ptr<PackedTriangles> packed;
};
Prepared prepare(const BspNode& node) {
  const TriangleList& tris = node.triangles;
  const size_t n = tris.size() / 3;
  Prepared p;
  WorkerPool::Group packer(WorkerPool::instance());
  if (threadsFor(n, n) > 1)
    p.packed = std::make_unique<PackedTriangles>(tris, packer);
  else
    p.packed = std::make_unique<PackedTriangles>(tris);
  p.groups = groupByPlane(node);
  packer.wait();
  p.packed->finish();
  return p;
}

// The counts of a member: the group's counts without its own triangle.
SideCounts withoutOwn(SideCounts c, const PlaneValues& plane, const TriangleList& tris, int ordinal) {
  switch (classifyFast(plane, &tris[3 * static_cast<size_t>(ordinal)])) {
    case FRONT: --c.front; break;
    case BACK: --c.back; break;
    default: --c.spanning; break;
  }
  return c;
}

// The sum of the squared diagonals of the children's boxes: the triangles
// classified in front or spanning make the front box, those behind or
// spanning the back box, each with its whole extent (the splitter's own
// triangle among them, as the partition passes it on).
double childExtents(const PlaneValues& plane, const TriangleList& tris) {
  ExtentBox front, back;
  for (size_t p = 0; p < tris.size(); p += 3) {
    const int side = classifyFast(plane, &tris[p]);
    for (size_t k = p; k < p + 3; ++k) {
      if (side != BACK) front.add(*tris[k]);
      if (side != FRONT) back.add(*tris[k]);
    }
  }
  return front.squaredDiagonal() + back.squaredDiagonal();
}

// sahPieces over a packing: only the blocks the plane may pass through
// hold triangles it cuts.
SahPieces packedPieces(const PackedTriangles& packed, const PlaneValues& plane) {
  thread_local std::vector<int32_t> blocks;
  packed.nearBlocks(plane, blocks);
  SahPieces all;
  float corners[3][3];
  for (const int32_t b : blocks)
    for (size_t i = 0; i < packed.blockSize(b); ++i) {
      for (int k = 0; k < 3; ++k) packed.corner(b, i, k, corners[k]);
      const SahPieces s = sahPiecesOf(plane, corners);
      all.front += s.front;
      all.back += s.back;
    }
  return all;
}

}  // namespace

int BspTree::chooseSplitterAxial(BspNode* node) {
  const TriangleList& tris = node->triangles;
  const Prepared prepared = prepare(*node);
  const PlaneGroups& groups = prepared.groups;
  const PackedTriangles* packed = prepared.packed.get();
  if (groups.size() == 0) return -1;
  const unsigned threads = threadsFor(tris.size() / 3, groups.size());
  // First every plane is counted (on every thread), stopping once its cuts
  // and axis cannot match the best: the shared word holds the best of
  // 2 * cuts + (not an axis plane), the order of the first two keys. A
  // plane that could still tie keeps its members' counts.
  std::atomic<int64_t> bestKey{INT64_MAX};
  auto keyOf = [](int64_t cuts, bool axis) { return 2 * cuts + (axis ? 0 : 1); };
  struct Kept {
    int cuts;
    int ordinal;
  };
  std::vector<std::vector<Kept>> kept(groups.size());
  parallelFor(groups.size(), threads, GROUP_CHUNK, [&](size_t g) {
    const PlaneValues& plane = groups.planes[g];
    const bool axis = isAxisPlane(plane.nx, plane.ny, plane.nz);
    // Cuts only grow as the count goes on, less one for the own triangle.
    SideCounts all;
    const bool complete = packed->countWhile(plane, all, [&](const SideCounts& c) {
      return keyOf(c.spanning - 1, axis) <= bestKey.load(std::memory_order_relaxed);
    });
    if (!complete) return true;
    for (int m = groups.start[g]; m < groups.start[g + 1]; ++m) {
      const int ordinal = groups.members[static_cast<size_t>(m)];
      const SideCounts c = withoutOwn(all, plane, tris, ordinal);
      if (!SplitHeuristic::acceptable(c)) continue;
      const int64_t key = keyOf(c.spanning, axis);
      int64_t cur = bestKey.load(std::memory_order_relaxed);
      if (key > cur) continue;
      while (key < cur && !bestKey.compare_exchange_weak(cur, key, std::memory_order_relaxed)) {
      }
      kept[g].push_back({c.spanning, ordinal});
    }
    return true;
  });
  // Then, among the members that tie on the best cuts and axis, the
  // smallest children's boxes, then the earliest: the boxes are worked out
  // once for each such plane.
  const int64_t winningKey = bestKey.load();
  if (winningKey == INT64_MAX) return -1;
  AxialRank best;
  for (size_t g = 0; g < groups.size(); ++g) {
    const PlaneValues& plane = groups.planes[g];
    const bool axis = isAxisPlane(plane.nx, plane.ny, plane.nz);
    double extents = -1;
    for (const Kept& k : kept[g]) {
      if (keyOf(k.cuts, axis) != winningKey) continue;
      if (extents < 0) extents = childExtents(plane, tris);
      AxialRank r;
      r.cuts = k.cuts, r.axis = axis, r.extents = extents, r.id = k.ordinal;
      if (best.id == -1 || AxialRank::better(r, best)) best = r;
    }
  }
  return best.id == -1 ? -1 : best.id * 3;
}

CellBounds nodeBounds(const BspNode& node) {
  const TriangleList& tris = node.triangles;
  std::vector<const SbVec3f*> corners;
  corners.reserve(tris.size());
  for (size_t p = 0; p < tris.size(); p += 3)
    if (node.allProper || isProperTriangle(tris[p], tris[p + 1], tris[p + 2]))
      corners.insert(corners.end(), {tris[p], tris[p + 1], tris[p + 2]});
  return cellBounds(corners);
}

// The cells of the nodes waiting to be built, and the last selection's
// node, cell and plane until its partition has made the children.
struct CellHandOver {
  CellSpace space;
  std::unordered_map<const BspNode*, ConvexCell> pending;
  const BspNode* madeFor = nullptr;
  ConvexCell madeCell;
  CellPlane madePlane;
};

int BspTree::chooseSplitterSah(BspNode* node) {
  if (!cells_) cells_ = std::make_shared<CellHandOver>();
  CellHandOver& handOver = *cells_;
  ConvexCell cell;
  const auto it = node == root ? handOver.pending.end() : handOver.pending.find(node);
  if (it != handOver.pending.end()) {
    cell = std::move(it->second);
    handOver.pending.erase(it);
  } else {
    // The root, or a node asked outside a build: the box of its triangles.
    if (node == root) handOver.pending.clear();
    CellBounds bounds = nodeBounds(*node);
    if (!bounds.valid) return -1;
    handOver.space = bounds.space;
    cell = std::move(bounds.cell);
  }
  double cost = 0;
  const int position = useReferenceSelection
                           ? reference::chooseSplitterSahIn(*this, node, handOver.space, cell, &cost)
                           : chooseSplitterSahIn(node, handOver.space, cell, &cost);
  if (position == -1) return -1;
  if (sah.stop && !(cost < sah.intersection * double(node->triangles.size() / 3))) return -1;
  handOver.madeFor = node;
  handOver.madeCell = std::move(cell);
  handOver.madePlane = handOver.space.plane(trianglePlane(node->triangles, position));
  return position;
}

void BspTree::handOverCells(const BspNode* node) {
  if (!cells_ || cells_->madeFor != node) return;
  CellHandOver& handOver = *cells_;
  ConvexCell front, back;
  handOver.madeCell.split(handOver.madePlane, splitTolerance(handOver.space), front, back);
  if (node->childFlags & HAS_FRONT) handOver.pending[node->front] = std::move(front);
  if (node->childFlags & HAS_BACK) handOver.pending[node->back] = std::move(back);
  handOver.madeFor = nullptr;
  handOver.madeCell = ConvexCell();
}

void BspTree::redirectCell(const BspNode* node, int position) {
  if (cells_ && cells_->madeFor == node)
    cells_->madePlane = cells_->space.plane(trianglePlane(node->triangles, position));
}

void BspTree::forgetCell(const BspNode* node) {
  if (!cells_) return;
  cells_->pending.erase(node);
  if (cells_->madeFor == node) {
    cells_->madeFor = nullptr;
    cells_->madeCell = ConvexCell();
  }
}

int BspTree::chooseSplitterSahIn(BspNode* node, const CellSpace& space, const ConvexCell& cell,
                                 double* bestCost) {
  const TriangleList& tris = node->triangles;
  if (bestCost) *bestCost = std::numeric_limits<double>::infinity();
  const Prepared prepared = prepare(*node);
  const PlaneGroups& groups = prepared.groups;
  const PackedTriangles* packed = prepared.packed.get();
  if (groups.size() == 0) return -1;
  const unsigned threads = threadsFor(tris.size() / 3, groups.size());
  const double area = cell.area();
  const double tolerance = splitTolerance(space);
  // The best (cost, candidate), changed under the lock; its cost is also
  // kept in an atomic word for the early stops, which read it without the
  // lock and keep counting on a tie (the lock decides ties).
  std::mutex bestLock;
  double best = std::numeric_limits<double>::infinity();
  int bestId = -1;
  std::atomic<double> bestSoFar{std::numeric_limits<double>::infinity()};
  const int n = static_cast<int>(packed->size());
  parallelFor(groups.size(), threads, GROUP_CHUNK, [&](size_t g) {
    const PlaneValues& plane = groups.planes[g];
    double frontArea = 0, backArea = 0;
    cell.splitAreas(space.plane(plane.nx, plane.ny, plane.nz, plane.d), tolerance, frontArea, backArea);
    const bool frontSmaller = frontArea <= backArea;
    // Whether a member can still win, from partial counts. A triangle
    // found in front adds at least one to the front's count, one behind at
    // least one to the back's, and a spanning one at least one to both,
    // unless it lies in the plane (then one, on either side): such
    // triangles are among the near ones, so taking the near ones out of
    // the three counts and counting them once on the smaller side gives a
    // lower bound of every member's cost (less the own triangle). Without
    // near ones that bound only grows as the count goes on (every
    // operation of sahCost rounds monotonically), so it stops a plane
    // exactly; with some, the counts it is made of can move between sides,
    // and like the next bound it holds only up to rounding. Every triangle
    // not yet placed (but the own one) adds at least the smaller side's
    // area, as if all went there: a bound up to rounding as well, a few
    // units in the last place of a sum of terms that are never negative.
    // Those stop a plane only when its bound is above the best by far more.
    const auto bound = [&](const SideCounts& c, int rest) {
      const int nFront = std::max(0, c.front + c.spanning - c.near - 1);
      const int nBack = std::max(0, c.back + c.spanning - c.near - 1);
      const int least = std::max(0, c.near - 1) + rest;  // the own triangle lies in its plane
      return sahCost(sah, frontArea, backArea, area, nFront + (frontSmaller ? least : 0),
                     nBack + (frontSmaller ? 0 : least));
    };
    const auto above = [](double cost, double best, bool exact) {
      return exact ? cost > best : cost > best * (1 + 1e-9);
    };
    const auto canWin = [&](const SideCounts& c) {
      const double best = bestSoFar.load(std::memory_order_relaxed);
      if (above(bound(c, 0), best, c.near == 0)) return false;
      const int rest = n - c.front - c.back - c.spanning - 1;
      if (rest <= 0) return true;
      return !above(bound(c, rest), best, false);
    };
    if (!canWin(SideCounts())) return true;
    SideCounts all;
    const bool complete = packed->countWhile(plane, all, canWin);
    if (!complete) return true;
    // The pieces of the cut triangles, worked out once for the group when
    // a member may still win.
    bool piecesKnown = all.spanning == 0;
    SahPieces groupPieces;
    for (int m = groups.start[g]; m < groups.start[g + 1]; ++m) {
      const int ordinal = groups.members[static_cast<size_t>(m)];
      const SideCounts c = withoutOwn(all, plane, tris, ordinal);
      if (!SplitHeuristic::acceptable(c)) continue;
      if (above(bound(c, 0), bestSoFar.load(std::memory_order_relaxed), c.near == 0)) continue;
      if (!piecesKnown) {
        groupPieces = packedPieces(*packed, plane);
        piecesKnown = true;
      }
      const SahPieces own = sahPiecesOf(plane, &tris[3 * static_cast<size_t>(ordinal)]);
      const double cost = sahCost(sah, frontArea, backArea, area, c.front + groupPieces.front - own.front,
                                  c.back + groupPieces.back - own.back);
      if (cost > bestSoFar.load(std::memory_order_relaxed)) continue;
      const std::lock_guard<std::mutex> lock(bestLock);
      if (bestId == -1 || cost < best || (cost == best && ordinal < bestId)) {
        best = cost, bestId = ordinal;
        bestSoFar.store(cost, std::memory_order_relaxed);
      }
    }
    return true;
  });
  if (bestId == -1) return -1;
  if (bestCost) *bestCost = best;
  return bestId * 3;
}
