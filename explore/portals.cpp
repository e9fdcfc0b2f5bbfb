#include "explore/portals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>

#include "bsp/bsp_tree.h"
#include "explore/tree_worth.h"

namespace {

SbPlane splitterPlane(const BspNode& n) {
  return SbPlane(*n.splitPoints[0], *n.splitPoints[1], *n.splitPoints[2]);
}

bool isInner(const BspNode& n) { return (n.childFlags & (HAS_FRONT | HAS_BACK)) != 0 && n.splitPoints[0]; }

CellPlane flipped(const CellPlane& p) { return {p.n * -1.0, -p.d}; }

using Polygon = std::vector<Vec3d>;

// The parts of a convex polygon in front of and behind a plane; corners
// within `tolerance` of it are on it and go to both. A polygon with no
// corner farther than that on one side goes whole to the other; one with
// every corner on the plane goes to neither (`onPlane` says so).
void splitPolygon(const Polygon& w, const CellPlane& plane, double tolerance, Polygon& front, Polygon& back,
                  bool* onPlane = nullptr) {
  front.clear();
  back.clear();
  if (onPlane) *onPlane = false;
  const size_t n = w.size();
  std::vector<double> d(n);
  std::vector<int> side(n);
  bool anyFront = false, anyBack = false;
  for (size_t k = 0; k < n; ++k) {
    d[k] = plane.distance(w[k]);
    side[k] = d[k] > tolerance ? 1 : d[k] < -tolerance ? -1 : 0;
    anyFront |= side[k] > 0;
    anyBack |= side[k] < 0;
  }
  if (!anyFront && !anyBack) {
    if (onPlane) *onPlane = true;
    return;
  }
  if (!anyBack) {
    front = w;
    return;
  }
  if (!anyFront) {
    back = w;
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    const size_t j = (k + 1) % n;
    if (side[k] >= 0) front.push_back(w[k]);
    if (side[k] <= 0) back.push_back(w[k]);
    if ((side[k] > 0 && side[j] < 0) || (side[k] < 0 && side[j] > 0)) {
      const double t = d[k] / (d[k] - d[j]);
      const Vec3d p = w[k] + (w[j] - w[k]) * t;
      front.push_back(p);
      back.push_back(p);
    }
  }
}

// The part of a polygon in front of a plane (corners on it kept).
Polygon clipFront(const Polygon& w, const CellPlane& plane, double tolerance) {
  Polygon f, b;
  bool on = false;
  splitPolygon(w, plane, tolerance, f, b, &on);
  return on ? w : f;
}

double length(const Vec3d& v) { return std::sqrt(v.dot(v)); }

Vec3d normalised(const Vec3d& v) {
  const double l = length(v);
  return l > 0 ? v * (1 / l) : v;
}

// Too small to be an opening: narrower than `thin` (twice the area over
// the longest edge), or without area.
bool tooThin(const Polygon& w, double thin) {
  if (w.size() < 3) return true;
  double longest = 0;
  for (size_t k = 0; k < w.size(); ++k) longest = std::max(longest, length(w[(k + 1) % w.size()] - w[k]));
  return longest <= 0 || 2 * polygonArea(w) / longest < thin;
}

// A square on the plane, counter-clockwise around its normal, larger than
// anything within `reach` of the origin.
Polygon baseWinding(const CellPlane& plane, double reach) {
  const Vec3d& n = plane.n;
  const Vec3d helper = std::fabs(n.x) < 0.6 ? Vec3d(1, 0, 0) : std::fabs(n.y) < 0.6 ? Vec3d(0, 1, 0) : Vec3d(0, 0, 1);
  const Vec3d u = normalised(helper.cross(n)) * reach;
  const Vec3d v = normalised(n.cross(u)) * reach;
  const Vec3d c = n * plane.d;
  return {c - u - v, c + u - v, c + u + v, c - u + v};
}

// A portal while the tree is walked: it lies between two regions (nodes
// whose cells are still to be cut, leaves, or the outside).
struct RawPortal {
  Polygon points;
  CellPlane plane;
  int regions[2];
};

constexpr int OUTSIDE_REGION = 0;

struct Builder {
  const CellSpace& space;
  double tolerance, thin, reach;
  PortalSet& out;
  std::vector<RawPortal> raw;
  std::vector<std::vector<int>> portalsOf;  // per region
  std::vector<int> leafOfRegion;            // -1: not a leaf
  std::vector<CellPlane> halfSpaces;        // the cell: the front of each
  // Asked now and then whether to go on; false stops the walk.
  std::function<bool(size_t walked)> going;
  size_t walked = 0;
  bool stopped = false;

  int newRegion() {
    portalsOf.emplace_back();
    leafOfRegion.push_back(-1);
    return static_cast<int>(portalsOf.size()) - 1;
  }

  int addPortal(Polygon points, const CellPlane& plane, int front, int back) {
    raw.push_back({std::move(points), plane, {front, back}});
    const int index = static_cast<int>(raw.size()) - 1;
    portalsOf[front].push_back(index);
    portalsOf[back].push_back(index);
    return index;
  }

  // Whether every triangle of a leaf lies on one of its cell's planes.
  bool trianglesOnBoundary(const BspNode& leaf) const {
    const TriangleList& t = leaf.leafTriangles;
    for (size_t p = 0; p < t.size(); p += 3) {
      bool on = false;
      for (const CellPlane& h : halfSpaces) {
        on = true;
        for (int k = 0; k < 3 && on; ++k) on = std::fabs(h.distance(space.local(*t[p + k]))) <= tolerance;
        if (on) break;
      }
      if (!on) return false;
    }
    return true;
  }

  void makeLeaf(const BspNode* node, int region, const BspNode* parent, int side) {
    const int leaf = static_cast<int>(out.leafNodes.size());
    out.leafNodes.push_back(node);
    out.trianglesInside.push_back(node && !trianglesOnBoundary(*node));
    leafOfRegion[region] = leaf;
    if (node) {
      out.leafOf[node] = {leaf, -1};
    } else {
      auto it = out.leafOf.try_emplace(parent, std::array<int, 2>{-1, -1}).first;
      it->second[side] = leaf;
    }
  }

  // Cuts the portals of `region` (node `n`'s cell) by the node's plane and
  // goes on into the children.
  void walk(const BspNode& n, int region) {
    if (stopped) return;
    if (going && ++walked % 16 == 0 && !going(walked)) {
      stopped = true;
      return;
    }
    if (!isInner(n)) {
      makeLeaf(&n, region, nullptr, 0);
      return;
    }
    const CellPlane plane = space.plane(splitterPlane(n));
    const int front = newRegion(), back = newRegion();

    // The node's plane within its cell, between the two children.
    Polygon w = baseWinding(plane, reach);
    for (const CellPlane& h : halfSpaces) {
      w = clipFront(w, h, tolerance);
      if (w.size() < 3) break;
    }
    if (!tooThin(w, thin)) addPortal(std::move(w), plane, front, back);

    std::vector<int> mine;
    mine.swap(portalsOf[region]);
    for (int index : mine) {
      RawPortal& p = raw[index];
      if (p.points.empty()) continue;
      const int s = p.regions[0] == region ? 0 : 1;
      Polygon f, b;
      bool on = false;
      splitPolygon(p.points, plane, tolerance, f, b, &on);
      if (on) {
        // A portal in the node's own plane lies on a face of the cell, so
        // the cell lies on one side and the other side is flat: a cell
        // without volume between the portal and the node's plane. The
        // portal goes to that side; the node's plane, between the two
        // sides, is then covered by the triangles in it whichever side
        // holds them (sent to the cell's side, the portal would skip the
        // flat side's triangles, and a roof on the box's face would leak).
        const Vec3d inward = s == 0 ? p.plane.n : p.plane.n * -1.0;
        const int to = inward.dot(plane.n) > 0 ? back : front;
        p.regions[s] = to;
        portalsOf[to].push_back(index);
        continue;
      }
      const bool keepF = !f.empty() && !tooThin(f, thin), keepB = !b.empty() && !tooThin(b, thin);
      if (!keepF && !keepB) {
        p.points.clear();
        continue;
      }
      if (keepF && keepB) {
        const RawPortal copy{std::move(b), p.plane, {p.regions[0], p.regions[1]}};
        p.points = std::move(f);
        p.regions[s] = front;
        portalsOf[front].push_back(index);
        raw.push_back(copy);
        const int added = static_cast<int>(raw.size()) - 1;
        raw[added].regions[s] = back;
        portalsOf[back].push_back(added);
        portalsOf[raw[added].regions[1 - s]].push_back(added);
        continue;
      }
      p.points = keepF ? std::move(f) : std::move(b);
      p.regions[s] = keepF ? front : back;
      portalsOf[p.regions[s]].push_back(index);
    }

    halfSpaces.push_back(plane);
    if (n.childFlags & HAS_FRONT)
      walk(*n.front, front);
    else
      makeLeaf(nullptr, front, &n, 0);
    halfSpaces.back() = flipped(plane);
    if (n.childFlags & HAS_BACK)
      walk(*n.back, back);
    else
      makeLeaf(nullptr, back, &n, 1);
    halfSpaces.pop_back();
  }
};

// The pieces of a convex polygon that a triangle (in the polygon's plane)
// leaves uncovered: outside each of its edges in turn, what is left inside
// the edges before. The edges' outsides follow the triangle's turn about
// the normal, taken once: a sliver's third corner lies too near each edge
// to tell that edge's inside, and the slivers that cut pieces leave along
// a wall must cover it as the pieces did.
void subtractTriangle(const Polygon& w, const Vec3d (&t)[3], const Vec3d& normal, double tolerance, double thin,
                      std::vector<Polygon>& pieces) {
  const double twiceArea = (t[1] - t[0]).cross(t[2] - t[0]).dot(normal);
  if (twiceArea == 0) {
    pieces.push_back(w);
    return;
  }
  // Counter-clockwise about the normal, an edge's outside is along
  // (b - a) x normal; clockwise, against it.
  const double turn = twiceArea > 0 ? 1 : -1;
  Polygon rest = w;
  for (int k = 0; k < 3; ++k) {
    const Vec3d& a = t[k];
    const Vec3d& b = t[(k + 1) % 3];
    const Vec3d e = normalised((b - a).cross(normal)) * turn;
    const CellPlane edge{e, e.dot(a)};
    Polygon outside, inside;
    bool on = false;
    splitPolygon(rest, edge, tolerance, outside, inside, &on);
    if (!outside.empty() && !tooThin(outside, thin)) pieces.push_back(std::move(outside));
    if (on || inside.empty()) return;
    rest = std::move(inside);
  }
}

struct Box {
  Vec3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  void add(const Vec3d& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  bool overlaps(const Box& o, double slack) const {
    return lo.x <= o.hi.x + slack && o.lo.x <= hi.x + slack && lo.y <= o.hi.y + slack && o.lo.y <= hi.y + slack &&
           lo.z <= o.hi.z + slack && o.lo.z <= hi.z + slack;
  }
};

// The open pieces of a portal: what the triangles of its two leaves that
// lie in its plane leave uncovered.
std::vector<Polygon> openPieces(const RawPortal& p, const std::vector<const BspNode*>& sides, const CellSpace& space,
                                double tolerance, double thin) {
  std::vector<Polygon> pieces{p.points};
  Box portalBox;
  for (const Vec3d& v : p.points) portalBox.add(v);
  for (const BspNode* leaf : sides) {
    if (!leaf) continue;
    const TriangleList& tris = leaf->leafTriangles;
    for (size_t q = 0; q < tris.size() && !pieces.empty(); q += 3) {
      Vec3d t[3];
      Box box;
      bool on = true;
      for (int k = 0; k < 3; ++k) {
        t[k] = space.local(*tris[q + k]);
        box.add(t[k]);
        on = on && std::fabs(p.plane.distance(t[k])) <= tolerance;
      }
      if (!on || !box.overlaps(portalBox, tolerance)) continue;
      std::vector<Polygon> next;
      for (const Polygon& w : pieces) subtractTriangle(w, t, p.plane.n, tolerance, thin, next);
      pieces.swap(next);
    }
  }
  return pieces;
}

}  // namespace

double polygonArea(const std::vector<Vec3d>& points) {
  Vec3d sum;
  for (size_t k = 1; k + 1 < points.size(); ++k) sum = sum + (points[k] - points[0]).cross(points[k + 1] - points[0]);
  return 0.5 * length(sum);
}

Vec3d polygonCentre(const std::vector<Vec3d>& points) {
  Vec3d sum;
  for (const Vec3d& p : points) sum = sum + p;
  return points.empty() ? sum : sum * (1.0 / double(points.size()));
}

namespace {

size_t nodeCount(const BspNode& n) {
  size_t count = 1;
  if (isInner(n)) {
    if (n.childFlags & HAS_FRONT) count += nodeCount(*n.front);
    if (n.childFlags & HAS_BACK) count += nodeCount(*n.back);
  }
  return count;
}

}  // namespace

PortalSet findPortals(const BspTree& tree, const VisibleSetsProgress& progress) {
  PortalSet set;
  // An empty-leaf tree's cells start from the scene's own box: the faces
  // on it (a roof, a floor, outer walls) then cover the box's faces, and
  // no slab of air around the scene is left for every wall's plane to cut
  // into cells that all see each other. Sightlines between points of the
  // box stay in it, so nothing visible is lost.
  const CellBounds bounds = tree.emptyLeaves ? tightTreeBounds(tree) : treeBounds(tree);
  if (!bounds.valid || !tree.root) return set;
  set.valid = true;
  set.space = bounds.space;
  set.root = tree.root;
  set.planeTolerance = containmentTolerance(bounds.space);
  set.thinTolerance = 10 * set.planeTolerance;
  Builder b{set.space, set.planeTolerance, set.thinTolerance, 4 * set.space.size, set, {}, {}, {}, {}, {}, 0, false};
  b.newRegion();  // the outside
  const int root = b.newRegion();
  // The box's faces are the root's portals to the outside; its cell is the
  // back of each face's outward plane.
  const ConvexCell& box = bounds.cell;
  set.boxLo = Vec3d(1e300, 1e300, 1e300);
  set.boxHi = Vec3d(-1e300, -1e300, -1e300);
  for (size_t f = 0; f < box.faces(); ++f) {
    Polygon w(box.faceBegin(f), box.faceBegin(f) + box.faceSize(f));
    for (const Vec3d& c : w) {
      set.boxLo = {std::min(set.boxLo.x, c.x), std::min(set.boxLo.y, c.y), std::min(set.boxLo.z, c.z)};
      set.boxHi = {std::max(set.boxHi.x, c.x), std::max(set.boxHi.y, c.y), std::max(set.boxHi.z, c.z)};
    }
    Vec3d normal;
    for (size_t k = 1; k + 1 < w.size(); ++k) normal = normal + (w[k] - w[0]).cross(w[k + 1] - w[0]);
    normal = normalised(normal);
    const CellPlane outward{normal, normal.dot(w[0])};
    b.addPortal(std::move(w), outward, OUTSIDE_REGION, root);
    b.halfSpaces.push_back(flipped(outward));
  }
  // Progress: the nodes walked, then as much again for cutting the
  // triangles out of the pieces.
  const size_t nodes = progress ? nodeCount(*tree.root) : 0;
  auto stop = [] {
    PortalSet none;
    none.cancelled = true;
    return none;
  };
  if (progress) b.going = [&](size_t walked) { return progress(std::min(walked, nodes), 2 * nodes); };
  b.walk(*tree.root, root);
  if (b.stopped) return stop();

  // A leaf is flat when the pieces of its boundary all lie in one plane
  // (or none is left): a cell without volume, such as the side of a roof's
  // plane beyond the box's face that lies in it.
  const size_t leafCount = set.leafNodes.size();
  std::vector<const CellPlane*> firstPlane(leafCount, nullptr);
  set.flat.assign(leafCount, 1);
  for (const RawPortal& p : b.raw) {
    if (p.points.empty()) continue;
    for (int region : p.regions) {
      const int leaf = region == OUTSIDE_REGION ? -1 : b.leafOfRegion[region];
      if (leaf < 0 || !set.flat[leaf]) continue;
      const CellPlane*& first = firstPlane[leaf];
      if (!first) {
        first = &p.plane;
        continue;
      }
      for (const Vec3d& v : p.points)
        if (std::fabs(first->distance(v)) > set.planeTolerance) set.flat[leaf] = 0;
    }
  }

  for (size_t r = 0; r < b.raw.size(); ++r) {
    const RawPortal& p = b.raw[r];
    if (progress && r % 16 == 15 && !progress(nodes + nodes * r / b.raw.size(), 2 * nodes)) return stop();
    if (p.points.empty()) continue;
    int leaves[2];
    for (int s = 0; s < 2; ++s) leaves[s] = p.regions[s] == OUTSIDE_REGION ? OUTSIDE_LEAF : b.leafOfRegion[p.regions[s]];
    if (leaves[0] == -1 && leaves[1] == -1) continue;
    std::vector<const BspNode*> sides;
    for (int leaf : leaves)
      if (leaf >= 0) sides.push_back(set.leafNodes[leaf]);
    for (Polygon& piece : openPieces(p, sides, set.space, set.planeTolerance, set.thinTolerance)) {
      Portal portal;
      portal.area = polygonArea(piece);
      portal.points = std::move(piece);
      portal.plane = p.plane;
      portal.leaves[0] = leaves[0];
      portal.leaves[1] = leaves[1];
      set.portals.push_back(std::move(portal));
    }
  }
  return set;
}

int PortalSet::leafPortals() const {
  return static_cast<int>(std::count_if(portals.begin(), portals.end(), [](const Portal& p) { return !p.toOutside(); }));
}

double PortalSet::leafPortalArea() const {
  double sum = 0;
  for (const Portal& p : portals)
    if (!p.toOutside()) sum += p.area;
  return sum;
}

int PortalSet::outsidePortals() const { return static_cast<int>(portals.size()) - leafPortals(); }

int PortalSet::leavesWithTrianglesInside() const {
  return static_cast<int>(std::count(trianglesInside.begin(), trianglesInside.end(), 1));
}

int PortalSet::leafAt(const SbVec3f& point) const {
  if (!valid || !root) return -1;
  const Vec3d p = space.local(point);
  if (p.x < boxLo.x || p.y < boxLo.y || p.z < boxLo.z || p.x > boxHi.x || p.y > boxHi.y || p.z > boxHi.z) return -1;
  const BspNode* n = root;
  while (isInner(*n)) {
    const int side = space.plane(splitterPlane(*n)).distance(p) >= 0 ? 0 : 1;
    if (n->childFlags & (side == 0 ? HAS_FRONT : HAS_BACK)) {
      n = side == 0 ? n->front : n->back;
      continue;
    }
    const auto it = leafOf.find(n);
    return it == leafOf.end() ? -1 : it->second[side];
  }
  const auto it = leafOf.find(n);
  return it == leafOf.end() ? -1 : it->second[0];
}

int Flood::reached() const {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(), [](int s) { return s >= 0; }));
}

namespace {

// Per leaf, the portals that touch it.
std::vector<std::vector<int>> portalsByLeaf(const PortalSet& set) {
  std::vector<std::vector<int>> by(set.leafNodes.size());
  for (size_t i = 0; i < set.portals.size(); ++i)
    for (int leaf : set.portals[i].leaves)
      if (leaf >= 0) by[leaf].push_back(static_cast<int>(i));
  return by;
}

int otherSide(const Portal& p, int leaf) { return p.leaves[0] == leaf ? p.leaves[1] : p.leaves[0]; }

}  // namespace

Flood floodFromOutside(const PortalSet& set) {
  Flood flood;
  flood.steps.assign(set.leafNodes.size(), -1);
  flood.cameThrough.assign(set.leafNodes.size(), -1);
  const auto by = portalsByLeaf(set);
  std::deque<int> queue;
  for (size_t i = 0; i < set.portals.size(); ++i) {
    const Portal& p = set.portals[i];
    if (!p.toOutside()) continue;
    const int leaf = p.leaves[0] == OUTSIDE_LEAF ? p.leaves[1] : p.leaves[0];
    if (leaf < 0 || flood.steps[leaf] >= 0) continue;
    flood.steps[leaf] = 1;
    flood.cameThrough[leaf] = static_cast<int>(i);
    queue.push_back(leaf);
  }
  while (!queue.empty()) {
    const int leaf = queue.front();
    queue.pop_front();
    for (int i : by[leaf]) {
      const int next = otherSide(set.portals[i], leaf);
      if (next < 0 || flood.steps[next] >= 0) continue;
      flood.steps[next] = flood.steps[leaf] + 1;
      flood.cameThrough[next] = i;
      queue.push_back(next);
    }
  }
  return flood;
}

std::vector<unsigned char> floodFromLeaf(const PortalSet& set, int start) {
  std::vector<unsigned char> reached(set.leafNodes.size(), 0);
  if (start < 0 || start >= static_cast<int>(reached.size())) return reached;
  const auto by = portalsByLeaf(set);
  std::vector<int> stack{start};
  reached[start] = 1;
  while (!stack.empty()) {
    const int leaf = stack.back();
    stack.pop_back();
    for (int i : by[leaf]) {
      const int next = otherSide(set.portals[i], leaf);
      if (next < 0 || reached[next]) continue;
      reached[next] = 1;
      stack.push_back(next);
    }
  }
  return reached;
}

Leak findLeak(const PortalSet& set, const Flood& flood, const SbVec3f& point) {
  Leak leak;
  leak.leaf = set.leafAt(point);
  if (leak.leaf < 0) {
    // Outside the box the outside is where the point is.
    leak.leaks = set.valid;
    return leak;
  }
  if (flood.steps[leak.leaf] < 0) return leak;
  leak.leaks = true;
  for (int leaf = leak.leaf; leaf >= 0;) {
    const int i = flood.cameThrough[leaf];
    leak.chain.push_back(i);
    leaf = otherSide(set.portals[i], leaf);
  }
  std::reverse(leak.chain.begin(), leak.chain.end());
  // Start a little beyond the box, straight out of the first portal.
  const Portal& first = set.portals[leak.chain.front()];
  const Vec3d out = first.leaves[0] == OUTSIDE_LEAF ? first.plane.n : first.plane.n * -1.0;
  leak.path.push_back(set.world(polygonCentre(first.points) + out * (0.01 * set.space.size)));
  for (int i : leak.chain) leak.path.push_back(set.world(polygonCentre(set.portals[i].points)));
  leak.path.push_back(Vec3d(point[0], point[1], point[2]));
  return leak;
}

LeafKinds leafKinds(const PortalSet& set, const Flood& flood, int insideLeaf) {
  LeafKinds kinds;
  const std::vector<unsigned char> fromInside = floodFromLeaf(set, insideLeaf);
  for (size_t leaf = 0; leaf < set.leafNodes.size(); ++leaf) {
    const bool outside = flood.steps[leaf] >= 0;
    kinds.reachedFromOutside += outside && !set.flat[leaf];
    if (set.flat[leaf])
      ++kinds.flat;
    else if (outside || fromInside[leaf])
      ++kinds.empty;
    else
      ++kinds.solid;
    kinds.trianglesInside += set.trianglesInside[leaf];
  }
  return kinds;
}

namespace {

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

std::string portalFileText(const PortalSet& set) {
  std::string text = "PRT1\n" + std::to_string(set.leafNodes.size()) + "\n" + std::to_string(set.leafPortals()) + "\n";
  for (const Portal& p : set.portals) {
    if (p.toOutside()) continue;
    text += std::to_string(p.points.size()) + " " + std::to_string(p.leaves[0]) + " " + std::to_string(p.leaves[1]);
    for (const Vec3d& local : p.points) {
      const Vec3d w = set.world(local);
      text += " (" + number(w.x) + " " + number(w.y) + " " + number(w.z) + ")";
    }
    text += "\n";
  }
  return text;
}

std::string pointFileText(const Leak& leak) {
  std::string text;
  for (const Vec3d& p : leak.path) text += number(p.x) + " " + number(p.y) + " " + number(p.z) + "\n";
  return text;
}

namespace {

// A plane through three points, normal (b - a) x (c - a); false when they
// hardly span one.
bool planeThrough(const Vec3d& a, const Vec3d& b, const Vec3d& c, CellPlane& out) {
  const Vec3d n = (b - a).cross(c - a);
  const double l = length(n);
  if (l <= 1e-12 * std::max(length(b - a), length(c - a)) * std::max(length(b - a), length(c - a))) return false;
  out.n = n * (1 / l);
  out.d = out.n.dot(a);
  return true;
}

// Which side of a plane a polygon lies on: +1 in front, -1 behind (points
// within the tolerance count for either), 0 across it.
int sideOf(const Polygon& w, const CellPlane& p, double tolerance) {
  bool front = false, back = false;
  for (const Vec3d& v : w) {
    const double d = p.distance(v);
    front |= d > tolerance;
    back |= d < -tolerance;
  }
  if (front && back) return 0;
  return back ? -1 : 1;
}

// The planes through an edge of `source` and a corner of `pass` that have
// the two on opposite sides, each facing the side `pass` is on.
std::vector<CellPlane> separators(const Polygon& source, const Polygon& pass, double tolerance) {
  std::vector<CellPlane> out;
  for (size_t i = 0; i < source.size(); ++i) {
    const Vec3d& a = source[i];
    const Vec3d& b = source[(i + 1) % source.size()];
    for (const Vec3d& c : pass) {
      CellPlane sep;
      if (!planeThrough(a, b, c, sep)) continue;
      const int s = sideOf(source, sep, tolerance);
      const int q = sideOf(pass, sep, tolerance);
      if (s == 0 || q == 0 || s == q) continue;
      out.push_back(q > 0 ? sep : CellPlane{sep.n * -1.0, -sep.d});
    }
  }
  return out;
}

// `target` cut to the front of every plane of `planes`; empty when less
// than a polygon is left.
Polygon clipFrontOfAll(Polygon target, const std::vector<CellPlane>& planes, double tolerance) {
  for (const CellPlane& plane : planes) {
    target = clipFront(target, plane, tolerance);
    if (target.size() < 3) return {};
  }
  return target;
}

// A portal crossed one way: `into` its far leaf, out of `from`, with its
// plane facing the far leaf.
struct Directed {
  int portal, from, into;
  CellPlane plane;
};

// A set of leaves as a sorted list; `all` stands for every leaf (nothing
// known yet).
struct LeafList {
  bool all = true;
  std::vector<int> leaves;
};

// The leaves each directed portal might see: a flood from its far leaf
// through the portals ahead of it (some corner in front of it, and it with
// some corner behind them). Every sightline through the portal stays
// within these. The flood gives up past `cap` leaves (then nothing is
// known: every leaf might be seen).
LeafList mightSee(const PortalSet& set, const std::vector<Directed>& directed,
                  const std::vector<std::vector<int>>& outOf, int k, size_t cap, double tolerance,
                  std::vector<int>& mark, int stamp) {
  const Directed& p = directed[k];
  const Polygon& pw = set.portals[p.portal].points;
  auto ahead = [&](const Directed& q) {
    bool front = false, behind = false;
    for (const Vec3d& v : set.portals[q.portal].points) front |= p.plane.distance(v) > tolerance;
    for (const Vec3d& v : pw) behind |= q.plane.distance(v) < -tolerance;
    return front && behind;
  };
  LeafList m;
  m.all = false;
  m.leaves.push_back(p.into);
  mark[p.into] = stamp;
  for (size_t i = 0; i < m.leaves.size(); ++i) {
    for (int q : outOf[m.leaves[i]]) {
      const Directed& d = directed[q];
      if (mark[d.into] == stamp || !ahead(d)) continue;
      mark[d.into] = stamp;
      m.leaves.push_back(d.into);
      if (m.leaves.size() > cap) return LeafList();
    }
  }
  std::sort(m.leaves.begin(), m.leaves.end());
  return m;
}


// The portal flow of one directed portal: every leaf a sightline entering
// through it reaches. Chains of portals are followed from its far leaf;
// each further portal is clipped to its part ahead of the source portal and
// of the last one passed, and to the pass's side of the planes that
// separate the source from the pass. What a chain may still reach is
// narrowed by the finished sets of the portals it crosses (a sightline
// through them sees nothing they do not), and a chain ends when that
// leaves nothing unseen.
struct Flow {
  const PortalSet& set;
  const std::vector<Directed>& directed;
  const std::vector<std::vector<int>>& outOf;
  // Per directed portal, what it might see; per leaf, its finished set
  // (every leaf while not finished).
  const std::vector<LeafList>& might;
  const std::vector<LeafList>& leafSets;
  double tolerance;
  // Per leaf: the stamp of the source that saw it, and whether it is on
  // the chain being followed.
  std::vector<int> seenBy;
  std::vector<unsigned char> onPath;
  int stamp = 0;
  std::vector<int> seen;

  void see(int leaf) {
    if (seenBy[leaf] == stamp) return;
    seenBy[leaf] = stamp;
    seen.push_back(leaf);
  }
  bool anyUnseen(const LeafList& might) const {
    if (might.all) return true;
    for (int l : might.leaves)
      if (seenBy[l] != stamp) return true;
    return false;
  }
  static LeafList narrow(const LeafList& might, const LeafList& by) {
    if (by.all) return might;
    if (might.all) return by;
    LeafList out;
    out.all = false;
    std::set_intersection(might.leaves.begin(), might.leaves.end(), by.leaves.begin(), by.leaves.end(),
                          std::back_inserter(out.leaves));
    return out;
  }

  void go(int leaf, const Polygon& source, const CellPlane& sourcePlane, const Polygon* pass,
          const CellPlane* passPlane, const LeafList& mightHere) {
    // The planes that separate the source from the pass, found once for
    // every portal out of this leaf (the source before it is narrowed by
    // each target's plane holds the narrowed one, so they keep more).
    std::vector<CellPlane> seps;
    bool sepsFound = false;
    for (int k : outOf[leaf]) {
      const Directed& t = directed[k];
      const int next = t.into;
      if (onPath[next]) continue;
      if (!mightHere.all && !std::binary_search(mightHere.leaves.begin(), mightHere.leaves.end(), next)) continue;
      // Ahead of the first portal and of the last one passed.
      Polygon w = clipFront(set.portals[t.portal].points, sourcePlane, tolerance);
      if (w.size() < 3) continue;
      if (passPlane) {
        w = clipFront(w, *passPlane, tolerance);
        if (w.size() < 3) continue;
      }
      // The part of the source behind this portal.
      Polygon from = clipFront(source, CellPlane{t.plane.n * -1.0, -t.plane.d}, tolerance);
      if (from.size() < 3) continue;
      if (pass) {
        if (!sepsFound) seps = separators(source, *pass, tolerance), sepsFound = true;
        w = clipFrontOfAll(std::move(w), seps, tolerance);
        if (w.empty()) continue;
        // Lines back from the target through the pass reach the source
        // only on the pass's side of the planes that separate them.
        from = clipFrontOfAll(std::move(from), separators(w, *pass, tolerance), tolerance);
        if (from.empty()) continue;
      }
      see(next);
      // Past the portal a sightline still runs through the next leaf: it
      // sees nothing that the next leaf does not.
      const LeafList mightNext = narrow(narrow(mightHere, might[k]), leafSets[next]);
      if (!anyUnseen(mightNext)) continue;
      onPath[next] = 1;
      go(next, from, sourcePlane, &w, &t.plane, mightNext);
      onPath[next] = 0;
    }
  }

  // The sorted leaves seen from leaf `l`, itself included: the flow from
  // each portal out of it.
  std::vector<int> from(int l) {
    ++stamp;
    seen.clear();
    see(l);
    onPath[l] = 1;
    for (int k : outOf[l]) {
      const Directed& s = directed[k];
      see(s.into);
      onPath[s.into] = 1;
      go(s.into, set.portals[s.portal].points, s.plane, nullptr, nullptr, might[k]);
      onPath[s.into] = 0;
    }
    onPath[l] = 0;
    std::sort(seen.begin(), seen.end());
    return seen;
  }
};

// Both ways through every portal between two leaves, and per leaf the
// directed portals out of it.
void directPortals(const PortalSet& set, std::vector<Directed>& directed, std::vector<std::vector<int>>& outOf) {
  outOf.assign(set.leafNodes.size(), {});
  for (size_t i = 0; i < set.portals.size(); ++i) {
    const Portal& p = set.portals[i];
    if (p.toOutside()) continue;
    for (int into = 0; into < 2; ++into) {
      const CellPlane plane = into == 0 ? p.plane : CellPlane{p.plane.n * -1.0, -p.plane.d};
      outOf[p.leaves[1 - into]].push_back(static_cast<int>(directed.size()));
      directed.push_back({static_cast<int>(i), p.leaves[1 - into], p.leaves[into], plane});
    }
  }
}

// How far a portal's flood of what it might see goes before giving up.
size_t mightSeeCap(size_t leaves) { return std::max<size_t>(4096, leaves / 8); }

}  // namespace

VisibleSets visibleSets(const PortalSet& set, bool flow, bool keep, const std::vector<unsigned char>* from,
                        const VisibleSetsProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  VisibleSets v;
  const int n = static_cast<int>(set.leafNodes.size());
  if (keep) v.sees.assign(n, {});
  std::vector<Directed> directed;
  std::vector<std::vector<int>> outOf;
  directPortals(set, directed, outOf);
  // The portals out of the leaves asked for, and of every leaf those reach
  // (the flow narrows by their sets, so finishing them first pays).
  std::vector<unsigned char> wanted(n, 0);
  for (int l = 0; l < n; ++l) wanted[l] = !from || (*from)[l];
  std::vector<LeafList> might(directed.size()), leafSets(n);
  if (flow) {
    // What each portal might see, then the flow from the leaves whose
    // portals might see least: their finished sets narrow the later flows
    // most.
    std::vector<int> mark(n, -1);
    const size_t cap = mightSeeCap(size_t(n));
    std::vector<size_t> mightCount(n, 0);
    // Progress: the directed portals to weigh, then the leaves to flow.
    size_t total = 0, done = 0;
    for (size_t k = 0; k < directed.size(); ++k) total += wanted[directed[k].from] || wanted[directed[k].into];
    for (int l = 0; l < n; ++l) total += wanted[l];
    auto going = [&]() {
      if (!progress || v.cancelled) return !v.cancelled;
      if (!progress(done, total)) v.cancelled = true;
      return !v.cancelled;
    };
    for (size_t k = 0; k < directed.size(); ++k) {
      if (!wanted[directed[k].from] && !wanted[directed[k].into]) continue;
      if (++done % 256 == 0 && !going()) break;
      might[k] = mightSee(set, directed, outOf, int(k), cap, set.planeTolerance, mark, int(k));
      mightCount[directed[k].from] += might[k].all ? size_t(n) : might[k].leaves.size();
    }
    std::vector<int> order;
    for (int l = 0; l < n; ++l)
      if (wanted[l]) order.push_back(l);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return mightCount[a] < mightCount[b]; });
    Flow f{set, directed, outOf, might, leafSets, set.planeTolerance, std::vector<int>(n, 0),
           std::vector<unsigned char>(n, 0), 0, {}};
    for (int l : order) {
      if (v.cancelled || (++done % 16 == 0 && !going())) break;
      std::vector<int> seen = f.from(l);
      leafSets[l].all = false;
      leafSets[l].leaves = std::move(seen);
    }
    if (v.cancelled) {
      // Unfinished sets would leave out what they have not reached yet.
      v.sees.clear();
      v.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      return v;
    }
    if (progress) progress(total, total);
  }
  std::vector<double> triangles(n, 0);
  double total = 0;
  for (int l = 0; l < n; ++l) {
    triangles[l] = set.leafNodes[l] ? double(set.leafNodes[l]->leafTriangles.size() / 3) : 0;
    total += triangles[l];
  }
  int counted = 0;
  double leavesSum = 0, fractionSum = 0;
  std::vector<int> seenBy(n, -1);
  std::vector<int> sees;
  for (int l = 0; l < n; ++l) {
    if (!wanted[l]) continue;
    sees.assign(1, l);
    seenBy[l] = l;
    auto add = [&](int m) {
      if (seenBy[m] != l) seenBy[m] = l, sees.push_back(m);
    };
    if (!flow) {
      const std::vector<unsigned char> reached = floodFromLeaf(set, l);
      for (int m = 0; m < n; ++m)
        if (reached[m]) add(m);
    } else {
      for (int m : leafSets[l].leaves) add(m);
    }
    double drawn = 0;
    for (int m : sees) drawn += triangles[m];
    if (keep) {
      v.sees[l].assign(n, 0);
      for (int m : sees) v.sees[l][m] = 1;
    }
    if (outOf[l].empty()) continue;  // a closed leaf sees only itself
    const int count = static_cast<int>(sees.size());
    ++counted;
    leavesSum += count;
    v.maxLeaves = std::max(v.maxLeaves, count);
    fractionSum += total > 0 ? drawn / total : 0;
  }
  v.sources = counted;
  if (counted) {
    v.meanLeaves = leavesSum / counted;
    v.triangleFraction = fractionSum / counted;
  }
  v.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return v;
}

// ---- VisibleSetFlow -------------------------------------------------------

struct VisibleSetFlow::Impl {
  const PortalSet& set;
  std::vector<Directed> directed;
  std::vector<std::vector<int>> outOf;
  // What each directed portal might see: known only for the portals out of
  // the leaf being asked about (every leaf, `all`, for the others), as in
  // a one-leaf visibleSets; reset after each query.
  std::vector<LeafList> might;
  std::vector<LeafList> leafSets;  // never finished here: every leaf
  std::vector<int> mark;
  int markStamp = 0;
  Flow flow;

  explicit Impl(const PortalSet& s)
      : set(s),
        flow{s, directed, outOf, might, leafSets, s.planeTolerance, std::vector<int>(s.leafNodes.size(), 0),
             std::vector<unsigned char>(s.leafNodes.size(), 0), 0, {}} {
    directPortals(s, directed, outOf);
    might.resize(directed.size());
    leafSets.resize(s.leafNodes.size());
    mark.assign(s.leafNodes.size(), -1);
  }
};

VisibleSetFlow::VisibleSetFlow(const PortalSet& set) : impl_(std::make_unique<Impl>(set)) {}

VisibleSetFlow::~VisibleSetFlow() = default;

std::vector<int> VisibleSetFlow::from(int leaf) {
  Impl& m = *impl_;
  const size_t cap = mightSeeCap(m.set.leafNodes.size());
  for (int k : m.outOf[leaf]) m.might[k] = mightSee(m.set, m.directed, m.outOf, k, cap, m.set.planeTolerance, m.mark, m.markStamp++);
  std::vector<int> seen = m.flow.from(leaf);
  for (int k : m.outOf[leaf]) m.might[k] = LeafList();
  return seen;
}
