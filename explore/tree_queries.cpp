// Read-only questions about a built tree.
#include "explore/tree_queries.h"

#include <Inventor/nodes/SoCoordinate3.h>

#include <algorithm>
#include <cmath>

#include "harvest/texture.h"
#include "scene/bsp_switch.h"

// A node counts as inner only when it has a child flag and a switch, and the plane is read from
// that switch, so a leaf or a node without a switch gives null.
const SbPlane* nodePlane(const BspNode* node) {
  if (node == nullptr || node->childFlags == 0 || node->switchNode == nullptr) return nullptr;
  return node->switchNode->plane;
}

// Each node is pushed before its plane is tested, so the vector always ends with the last node
// reached; an empty tree gives an empty vector.
std::vector<const BspNode*> descend(const BspTree& tree, const SbVec3f& point) {
  std::vector<const BspNode*> nodes;
  const BspNode* node = tree.root;
  while (node != nullptr) {
    nodes.push_back(node);
    const SbPlane* plane = nodePlane(node);
    if (plane == nullptr) break;
    const bool front = plane->isInHalfSpace(point);
    const int bit = front ? HAS_FRONT : HAS_BACK;
    // A clear flag bit ends the walk even when the child pointer itself is set.
    node = (node->childFlags & bit) ? (front ? node->front : node->back) : nullptr;
  }
  return nodes;
}

const BspNode* leafContaining(const BspTree& tree, const SbVec3f& point) {
  const std::vector<const BspNode*> nodes = descend(tree, point);
  // A trail ending at an inner node means the point's side of it received no triangle, hence null.
  if (nodes.empty() || nodes.back()->childFlags != 0) return nullptr;
  return nodes.back();
}

TreeIndex::TreeIndex(const BspTree& tree) : tree_(&tree) {
  std::vector<int> perLevel;
  // perLevel counts the nodes met so far at each level across the whole walk, so ordinals number a
  // level's nodes front to back over all subtrees; an empty tree leaves every table empty and the
  // deepest level 0.
  if (tree.root != nullptr) walk(tree.root, nullptr, 1, perLevel);
}

void TreeIndex::walk(const BspNode* node, const BspNode* parent, int level,
                     std::vector<int>& perLevel) {
  // Levels start at 1, so level n is counted in perLevel[n - 1], grown the first time the walk
  // reaches that depth.
  if (static_cast<int>(perLevel.size()) < level) perLevel.resize(level, 0);
  Info info{parent, level, perLevel[level - 1]++, -1};
  deepest_ = std::max(deepest_, level);
  if (node->switchNode) bySwitch_[node->switchNode] = node;
  // Front subtree, then the node itself, then the back subtree: this fixes the order of inner_
  // (the overlay's order) and of leaves_ (front first).
  if (node->childFlags & HAS_FRONT) walk(node->front, node, level + 1, perLevel);
  if (node->childFlags != 0) {
    info.inner = static_cast<int>(inner_.size());
    inner_.push_back(node);
  } else {
    leaves_.push_back(node);
  }
  info_[node] = info;
  if (node->childFlags & HAS_BACK) walk(node->back, node, level + 1, perLevel);
}

const BspNode* TreeIndex::parent(const BspNode* node) const {
  auto it = info_.find(node);
  return it == info_.end() ? nullptr : it->second.parent;
}

int TreeIndex::level(const BspNode* node) const {
  auto it = info_.find(node);
  return it == info_.end() ? 0 : it->second.level;
}

int TreeIndex::ordinal(const BspNode* node) const {
  auto it = info_.find(node);
  return it == info_.end() ? -1 : it->second.ordinal;
}

int TreeIndex::innerPosition(const BspNode* node) const {
  auto it = info_.find(node);
  return it == info_.end() ? -1 : it->second.inner;
}

std::vector<const BspNode*> TreeIndex::chain(const BspNode* node) const {
  std::vector<const BspNode*> nodes;
  if (!contains(node)) return nodes;
  // Parent links are followed up to the root, whose parent is null, then reversed so the root
  // comes first; a node not in the index gives an empty vector.
  for (const BspNode* n = node; n != nullptr; n = parent(n)) nodes.push_back(n);
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

std::string TreeIndex::path(const BspNode* node) const {
  std::string steps;
  const std::vector<const BspNode*> nodes = chain(node);
  // Each step asks whether the child is its parent's front child: root, its front child, then that
  // one's back child gives "FB".
  for (size_t i = 1; i < nodes.size(); i++) steps += nodes[i - 1]->front == nodes[i] ? 'F' : 'B';
  return steps;
}

// A node not in the index has level 0 and is returned as it is; a wanted level below 1 climbs past
// the root to null.
const BspNode* TreeIndex::ancestorAt(const BspNode* node, int wanted) const {
  const BspNode* n = node;
  while (n != nullptr && level(n) > wanted) n = parent(n);
  return n;
}

const BspNode* TreeIndex::nodeOfSwitch(const SoNode* sw) const {
  auto it = bySwitch_.find(sw);
  return it == bySwitch_.end() ? nullptr : it->second;
}

// Each of these builds a whole TreeIndex, walking the entire tree on every call.
int nodeLevel(const BspTree& tree, const BspNode* node) { return TreeIndex(tree).level(node); }
std::string nodePath(const BspTree& tree, const BspNode* node) {
  return TreeIndex(tree).path(node);
}
int deepestLevel(const BspTree& tree) { return TreeIndex(tree).deepestLevel(); }

namespace {

// The harvest's points: three per harvested triangle, in harvest order.
const SbVec3f* harvestedPoints(const BspTree& tree, int* count) {
  const HarvestState& state = const_cast<BspTree&>(tree).harvestState();
  *count = 0;
  // No harvest coordinates, or none in them, give null with a count of 0.
  if (state.harvestCoords == nullptr) return nullptr;
  *count = state.harvestCoords->point.getNum();
  return *count > 0 ? state.harvestCoords->point.getValues(0) : nullptr;
}

// The harvested triangle that holds `p` in its plane and within its edges,
// or -1.
int harvestedTriangleHolding(const SbVec3f* points, int count, const SbVec3f& p) {
  for (int i = 0; i + 2 < count; i += 3) {
    const SbVec3f& a = points[i];
    const SbVec3f& b = points[i + 1];
    const SbVec3f& c = points[i + 2];
    // The cross product's length is twice the triangle's area; the negated test skips zero and NaN
    // alike.
    const SbVec3f n = (b - a).cross(c - a);
    const float area2 = n.length();
    if (!(area2 > 0)) continue;
    const float scale = std::max({(b - a).length(), (c - a).length(), 1e-6f});
    // The distance of p from the triangle's plane must be within 1e-4 times the longer edge from
    // a.
    if (std::fabs(n.dot(p - a)) / area2 > 1e-4f * scale) continue;
    // Barycentric weights from the sub-triangle areas.
    const float wa = n.dot((b - p).cross(c - p)) / (area2 * area2);
    const float wb = n.dot((c - p).cross(a - p)) / (area2 * area2);
    const float wc = 1 - wa - wb;
    const float eps = 1e-4f;
    if (wa >= -eps && wb >= -eps && wc >= -eps) return i / 3;
  }
  return -1;
}

}  // namespace

bool isHarvestedPoint(const BspTree& tree, const SbVec3f* point) {
  int count = 0;
  const SbVec3f* points = harvestedPoints(tree, &count);
  // A point is told harvested by its address lying inside the harvest's array, not by its value.
  return points != nullptr && point >= points && point < points + count;
}

TriangleOrigin triangleOrigin(const TreeIndex& index, const BspNode* leaf, int position) {
  TriangleOrigin origin;
  const BspTree& tree = index.tree();
  // position must be the first corner of a complete triangle: a multiple of 3 with two more
  // entries after it.
  if (leaf == nullptr || position < 0 || position % 3 != 0 ||
      position + 2 >= static_cast<int>(leaf->leafTriangles.size()))
    return origin;

  int count = 0;
  const SbVec3f* points = harvestedPoints(tree, &count);
  const SbVec3f* corners[3] = {leaf->leafTriangles[position], leaf->leafTriangles[position + 1],
                               leaf->leafTriangles[position + 2]};
  // A corner inside the harvest array names the original as its index divided by 3, the first such
  // corner deciding; any other corner marks a piece.
  for (const SbVec3f* c : corners) {
    if (points != nullptr && c >= points && c < points + count) {
      if (origin.original < 0) origin.original = static_cast<int>(c - points) / 3;
    } else {
      origin.piece = true;
    }
  }
  // A whole triangle stops here with lastCut still null.
  if (!origin.piece || points == nullptr) return origin;
  if (origin.original < 0) {
    // With every corner made by splitting, the piece's centre is looked up among the harvested
    // triangles by position.
    const SbVec3f centre = (*corners[0] + *corners[1] + *corners[2]) / 3.0f;
    origin.original = harvestedTriangleHolding(points, count, centre);
    if (origin.original < 0) return origin;
  }

  // Replay the descent: the original's region, clipped to the leaf's side
  // of every plane on the way, is cut where it lies on both sides. A cut
  // also cuts the piece's neighbours, so the piece's own last cut is the
  // deepest of those planes on which one of its made corners lies (the
  // corners a cut makes lie on its plane); failing that, the deepest cut.
  auto madeCornerOn = [&](const SbPlane& plane) {
    for (const SbVec3f* c : corners) {
      if (points != nullptr && c >= points && c < points + count) continue;
      const float scale = std::max({1.0f, std::fabs((*c)[0]), std::fabs((*c)[1]), std::fabs((*c)[2])});
      if (std::fabs(plane.getDistance(*c)) <= 1e-4f * scale) return true;
    }
    return false;
  };
  const BspNode* deepestCut = nullptr;
  std::vector<SbVec3f> polygon(points + 3 * origin.original, points + 3 * origin.original + 3);
  const std::vector<const BspNode*> nodes = index.chain(leaf);
  for (size_t i = 0; i + 1 < nodes.size(); i++) {
    const SbPlane* plane = nodePlane(nodes[i]);
    if (plane == nullptr) break;
    // The next node on the chain tells which side of this plane the leaf lies on.
    const int side = nodes[i]->front == nodes[i + 1] ? FRONT : BACK;
    std::vector<int> sides(polygon.size());
    bool onFront = false, onBack = false;
    for (size_t k = 0; k < polygon.size(); k++) {
      sides[k] = tree.classifyPoint(*plane, &polygon[k]);
      (sides[k] == FRONT ? onFront : onBack) = true;
    }
    // Every corner on one side (anything not FRONT counts as back): this plane did not cut the
    // region.
    if (!(onFront && onBack)) continue;
    deepestCut = nodes[i];
    // Later nodes are deeper, so the last plane here carrying one of the piece's made corners
    // wins.
    if (madeCornerOn(*plane)) origin.lastCut = nodes[i];
    std::vector<SbVec3f> kept;
    for (size_t k = 0; k < polygon.size(); k++) {
      const size_t next = (k + 1) % polygon.size();
      // Corners on the leaf's side are kept, and each edge whose ends lie on different sides adds
      // its crossing point: da = 2, db = -1 gives t = 2/3.
      if (sides[k] == side) kept.push_back(polygon[k]);
      if (sides[k] != sides[next]) {
        const float da = plane->getDistance(polygon[k]);
        const float db = plane->getDistance(polygon[next]);
        // Equal distances would divide by zero, so the midpoint is taken.
        const float t = da == db ? 0.5f : da / (da - db);
        kept.push_back(polygon[k] + t * (polygon[next] - polygon[k]));
      }
    }
    polygon.swap(kept);
  }
  if (origin.lastCut == nullptr) origin.lastCut = deepestCut;
  return origin;
}
