// Recursive tree building: leaves, partitions, and the switch bookkeeping.
#include <Inventor/nodes/SoSwitch.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "bsp/bsp_tree.h"
#include "bsp/convex_cell.h"
#include "bsp/plane_values.h"
#include "scene/bsp_switch.h"

namespace {

// Appends triangle `p` of `from` (pointers and every parallel store) to the
// given list and stores.
void appendTriangle(const BspNode& from, int p, TriangleList& tris, MaterialStore& mats,
                    TexCoordStore& tex, std::vector<int>& texIdx) {
  mats.appendFrom(from.materials, p, 3);
  for (int k = p; k < p + 3; ++k) {
    tris.push_back(from.triangles[k]);
    tex.push_back(from.texCoords[k]);
    texIdx.push_back(from.textureIndices[k]);
  }
}

bool isProper(const BspNode& node, int p) {
  const TriangleList& t = node.triangles;
  return node.allProper || isProperTriangle(t[p], t[p + 1], t[p + 2]);
}

// A new, empty child of `parent` on `side`, whose switch is added after
// the parent switch's other children.
BspNode* makeChild(BspTree& tree, BspNode* parent, int side) {
  BspNode* child = tree.newNode();
  child->allProper = true;
  child->front = nullptr;
  child->back = nullptr;
  child->switchNode = new SoBSPSwitch;
  // Every change below a switch would notify all the switches above it,
  // one nested call each: on a deep chain that costs time quadratic in the
  // depth and overflows the stack. The switches made by a build tell no
  // one until the build is over (BspTree::buildNode turns them on again).
  child->switchNode->enableNotify(FALSE);
  parent->switchNode->addChild(child->switchNode);
  child->switchNode->whichChild = SO_SWITCH_ALL;
  child->switchNode->setPlane(nullptr, side);
  return child;
}

// The two children of a node about to be partitioned. The back child's
// switch comes first among the node's switch children.
void makeChildren(BspTree& tree, BspNode* node) {
  node->back = makeChild(tree, node, SoBSPSwitch::BACK_SIDE);
  node->front = makeChild(tree, node, SoBSPSwitch::FRONT_SIDE);
}

}  // namespace

// Builds the subtree of `node`. A node at the limits, or one for which no
// splitter is found, becomes a leaf; any other is partitioned by its
// splitter's plane and its children are built in turn. The observer hears
// of every node once it is made, before its children are built.
void BspTree::buildNode(BspNode* node) {
  ++nodeCount;
  ++depth;
  node->receivedTriangles = static_cast<int>(node->triangles.size() / 3);
  stats.maxDepth = std::max(stats.maxDepth, depth);
  if (emptyLeaves && depth == 1) startEmptyLeaves(node);

  if (stopsAtLimits(node, depth)) {
    makeLeaf(node);  // plain leaf: the switch keeps what the parent gave it
  } else if ((node->splitIndex = chooseSplitter(node)) == -1 && !emptyLeaves) {
    makeLeaf(node);
    node->switchNode->setPlane(nullptr, SoBSPSwitch::NO_PLANE);
  } else if (!emptyLeaves && wouldGrowTooFar(node)) {
    // (An empty-leaf build must split until its leaves are empty: its
    // growth is said after the build instead.)
    node->splitIndex = 0;
    makeLeaf(node);  // a plain leaf as well, counted for the warning
    ++stats.growthStopped;
  } else {
    // An empty-leaf build always has a triangle inside the cell here.
    if (emptyLeaves) node->splitIndex = insideSplitter(node, node->splitIndex);
    handOverSelection(node, partitionNode(node));
    setPlanes(node);
    // The children hold every triangle now; nothing reads this work set
    // again, and on large scenes each level of it is a copy of the scene.
    if (!keepWorkSets) releaseWorkSet(node);
  }
  if (onNodeBuilt) onNodeBuilt(*this, onNodeBuiltUser);
  buildChildren(node);  // none for a leaf
  if (--depth == 0) enableSwitchNotification();
}

// The build's switches notify their parents again; nothing has drawn them
// yet, so nothing waits for the notifications they held back.
void BspTree::enableSwitchNotification() {
  for (BspNode& n : nodes_)
    if (n.switchNode) n.switchNode->enableNotify(TRUE);
}

// Whether a node at depth `nodeDepth` is a leaf whatever its triangles:
// the tree is as deep as allowed, or the node holds too few vertices.
bool BspTree::stopsAtLimits(const BspNode* node, int nodeDepth) const {
  if (emptyLeaves)
    return nodeDepth >= maxBuildDepth ||
           std::all_of(node->onBoundary.begin(), node->onBoundary.end(), [](unsigned char b) { return b != 0; });
  return nodeDepth == maxBuildDepth ||
         node->triangles.size() < static_cast<size_t>(static_cast<unsigned>(minSplitVertices));
}

// Every triangle a split cuts leaves three pieces at most, two more than
// it was. Only a node large enough to pass the limit that way is looked
// at (never one of an ordinary build, which stays far below): its
// splitter's cuts are counted as the partition will classify them.
bool BspTree::wouldGrowTooFar(const BspNode* node) const {
  const int64_t limit = int64_t(MAX_TRIANGLE_GROWTH) * (origVertexCount / 3);
  const int64_t now = bspVertexCount / 3, triangles = int64_t(node->triangles.size() / 3);
  if (origVertexCount <= 0 || now + 2 * triangles <= limit) return false;
  const PlaneValues plane(trianglePlane(node->triangles, node->splitIndex));
  int64_t spanning = 0;
  for (size_t p = 0; p < node->triangles.size(); p += 3) {
    if (p % (3 * BUSY_STEP) == 0) busy();
    spanning += classifyFast(plane, &node->triangles[p]) == SPANNING;
  }
  return now + 2 * spanning > limit;
}

// Front subtree first, then back.
void BspTree::buildChildren(BspNode* node) {
  if (node->childFlags & HAS_FRONT) buildNode(node->front);
  if (node->childFlags & HAS_BACK) buildNode(node->back);
}

// Gives the node's switch and its children's the splitter's plane, and
// keeps the splitter's corners (the overlay draws them).
void BspTree::setPlanes(BspNode* node) {
  const SbPlane* plane = newPlane(trianglePlane(node->triangles, node->splitIndex));
  for (int k = 0; k < 3; ++k) node->splitPoints[k] = node->triangles[node->splitIndex + k];
  node->switchNode->setPlane(plane, 0);
  node->back->switchNode->setPlane(plane, SoBSPSwitch::BACK_SIDE);
  node->front->switchNode->setPlane(plane, SoBSPSwitch::FRONT_SIDE);
}

// Makes `node` a leaf, with no children: its proper triangles become its
// draw set. Nothing its parent's selection handed on to it is needed.
void BspTree::makeLeaf(BspNode* node) {
  forgetHandOver(node);
  node->childFlags = 0;
  if (emptyLeaves) {
    if (!std::all_of(node->onBoundary.begin(), node->onBoundary.end(), [](unsigned char b) { return b != 0; }))
      ++stats.leavesWithInsideTriangles;
    std::vector<unsigned char>().swap(node->onBoundary);
  }
  if (!keepWorkSets && node->allProper) {
    // Every triangle is drawn: the work set becomes the draw set.
    node->leafTriangles = std::move(node->triangles);
    node->leafMaterials = std::move(node->materials);
    node->leafTexCoords = std::move(node->texCoords);
    node->leafTextureIndices = std::move(node->textureIndices);
    releaseWorkSet(node);
    return;
  }
  const int n = static_cast<int>(node->triangles.size());
  for (int p = 0; p < n; p += 3) {
    if (p % (3 * BUSY_STEP) == 0) busy();
    if (isProper(*node, p))
      appendTriangle(*node, p, node->leafTriangles, node->leafMaterials, node->leafTexCoords,
                     node->leafTextureIndices);
    else
      ++stats.improperDropped;
  }
}

void BspTree::releaseWorkSet(BspNode* node) {
  TriangleList().swap(node->triangles);
  MaterialStore().swap(node->materials);
  TexCoordStore().swap(node->texCoords);
  std::vector<int>().swap(node->textureIndices);
  std::vector<unsigned char>().swap(node->onBoundary);
}

// The root's triangles lie inside the box; improper ones are never split
// on (the partition drops them), so they count as settled.
void BspTree::startEmptyLeaves(BspNode* node) {
  const int n = static_cast<int>(node->triangles.size() / 3);
  node->onBoundary.assign(n, 0);
  std::vector<const SbVec3f*> corners;
  corners.reserve(node->triangles.size());
  for (int t = 0; t < n; ++t) {
    if (isProper(*node, 3 * t))
      corners.insert(corners.end(), node->triangles.begin() + 3 * t, node->triangles.begin() + 3 * t + 3);
    else
      node->onBoundary[t] = 1;
  }
  const CellBounds bounds = cellBounds(corners);
  const CellSpace& space = bounds.space;
  const double largest =
      std::max({std::fabs(space.origin.x), std::fabs(space.origin.y), std::fabs(space.origin.z)}) + space.size;
  boundaryTolerance = 1e-6 * space.size + 16 * FLT_EPSILON * largest;
  stats.leavesWithInsideTriangles = 0;
}

namespace {

// How well three single-precision corners fix their plane: the triangle's
// smallest height (twice its area over its longest edge). A sliver's
// plane tilts by the corners' rounding over that height.
double planeFirmness(const SbVec3f* a, const SbVec3f* b, const SbVec3f* c) {
  const double u[3] = {double((*b)[0]) - (*a)[0], double((*b)[1]) - (*a)[1], double((*b)[2]) - (*a)[2]};
  const double v[3] = {double((*c)[0]) - (*a)[0], double((*c)[1]) - (*a)[1], double((*c)[2]) - (*a)[2]};
  const double w[3] = {v[0] - u[0], v[1] - u[1], v[2] - u[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  auto len = [](const double (&x)[3]) { return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); };
  const double longest = std::max({len(u), len(v), len(w)});
  return longest > 0 ? len(n) / longest : 0;
}

}  // namespace

// The triangle whose plane splits the node. The selection's choice when
// its triangle lies inside the cell, else the first such triangle after it
// in the work set (cyclically), which a plane through the cell's inside
// then separates. Of the triangles inside the cell that lie in that
// triangle's plane, the one that fixes the plane best gives it: pieces cut
// from larger triangles may be slivers whose own planes tilt, and a
// tilted plane would cut the boundary triangles into pieces that no
// longer meet the cells' faces.
int BspTree::insideSplitter(BspNode* node, int chosen) {
  const int n = static_cast<int>(node->onBoundary.size());
  const int start = chosen >= 0 ? chosen / 3 : 0;
  int pick = -1;
  for (int k = 0; k < n && pick < 0; ++k)
    if (!node->onBoundary[(start + k) % n]) pick = (start + k) % n;
  if (pick < 0) return chosen;  // not reached: such a node is a leaf
  const TriangleList& t = node->triangles;
  const SbVec3f* const picked[3] = {t[3 * pick], t[3 * pick + 1], t[3 * pick + 2]};
  double firmest = planeFirmness(picked[0], picked[1], picked[2]);
  int best = pick;
  for (int k = 0; k < n; ++k) {
    if (node->onBoundary[k] || k == pick) continue;
    const double firmness = planeFirmness(t[3 * k], t[3 * k + 1], t[3 * k + 2]);
    if (firmness <= firmest) continue;
    if (!liesOn(trianglePlane(t, 3 * k), picked)) continue;
    firmest = firmness;
    best = k;
  }
  if (3 * best != chosen) redirectHandOver(node, 3 * best);
  return 3 * best;
}

bool BspTree::liesOn(const SbPlane& plane, const SbVec3f* const corners[3]) const {
  const SbVec3f& n = plane.getNormal();
  const double d = plane.getDistanceFromOrigin();
  for (int k = 0; k < 3; ++k) {
    const SbVec3f& p = *corners[k];
    const double distance = double(n[0]) * p[0] + double(n[1]) * p[1] + double(n[2]) * p[2] - d;
    if (std::fabs(distance) > boundaryTolerance) return false;
  }
  return true;
}

// Hands the node's triangles to two new children by the side of its
// splitter's plane: whole triangles to their side, spanning ones cut into
// pieces on both; improper triangles, and spanning ones with an unusable
// corner, are dropped. Where each triangle went is recorded in the result
// only when the node's selection waits to hand its work on.
Partition BspTree::partitionNode(BspNode* node) {
  node->childFlags = 0;
  const SbPlane splitter = trianglePlane(node->triangles, node->splitIndex);
  const PlaneValues plane(splitter);
  makeChildren(*this, node);
  BspNode* front = node->front;
  BspNode* back = node->back;

  // Classify first, so the children's stores can be sized once.
  const int n = static_cast<int>(node->triangles.size());
  std::vector<unsigned char> side(n / 3);
  size_t inFront = 0, inBack = 0, spanning = 0;
  for (int p = 0; p < n; p += 3) {
    if (p % (3 * BUSY_STEP) == 0) busy();
    const SbVec3f* const v[3] = {node->triangles[p], node->triangles[p + 1], node->triangles[p + 2]};
    side[p / 3] = static_cast<unsigned char>(classifyFast(plane, v));  // == classifyTriangle
    inFront += side[p / 3] == FRONT;
    inBack += side[p / 3] == BACK;
    spanning += side[p / 3] == SPANNING;
  }
  auto reserve = [](BspNode* c, size_t n) {
    c->triangles.reserve(n);
    c->materials.reserve(n);
    c->texCoords.reserve(n);
    c->textureIndices.reserve(n);
  };
  // A spanning triangle leaves at most two pieces on either side.
  reserve(front, 3 * inFront + 6 * spanning);
  reserve(back, 3 * inBack + 6 * spanning);

  Partition made;
  made.front.node = front;
  made.back.node = back;
  const bool record = selectionAwaitsPartition(node);
  if (record) {
    made.front.ordinalInChild.assign(side.size(), -1);
    made.back.ordinalInChild.assign(side.size(), -1);
  }
  auto ordinal = [](const BspNode* child) { return static_cast<int32_t>(child->triangles.size() / 3); };

  for (int p = 0; p < n; p += 3) {
    if (p % (3 * BUSY_STEP) == 0) busy();
    switch (side[p / 3]) {
      case FRONT:
      case BACK: {
        // Only a triangle that is actually passed on marks its child.
        ChildPartition& to = side[p / 3] == FRONT ? made.front : made.back;
        if (!isProper(*node, p)) {
          ++stats.improperDropped;
          break;
        }
        if (record) to.ordinalInChild[p / 3] = ordinal(to.node);
        appendTriangle(*node, p, to.node->triangles, to.node->materials, to.node->texCoords,
                       to.node->textureIndices);
        if (emptyLeaves) {
          const SbVec3f* const v[3] = {node->triangles[p], node->triangles[p + 1], node->triangles[p + 2]};
          to.node->onBoundary.push_back(node->onBoundary[p / 3] || liesOn(splitter, v));
        }
        node->childFlags |= side[p / 3] == FRONT ? HAS_FRONT : HAS_BACK;
        break;
      }
      default: {
        const SbVec3f* const v[3] = {node->triangles[p], node->triangles[p + 1], node->triangles[p + 2]};
        // A triangle with an unusable corner (NaN, infinite, too distant)
        // is dropped, never split: its pieces could not be used either.
        if (!node->allProper &&
            !(isUsablePoint(*v[0]) && isUsablePoint(*v[1]) && isUsablePoint(*v[2]))) {
          ++stats.improperDropped;
          break;
        }
        const int32_t frontBefore = ordinal(front), backBefore = ordinal(back);
        splitTriangle(node, v, p, front, back);
        node->childFlags |= HAS_FRONT | HAS_BACK;
        for (int32_t t = frontBefore; record && t < ordinal(front); ++t) made.front.pieces.push_back(t);
        for (int32_t t = backBefore; record && t < ordinal(back); ++t) made.back.pieces.push_back(t);
        if (emptyLeaves) {
          // A piece of a triangle on an ancestor's plane stays on it.
          auto flagPieces = [&](BspNode* child, int32_t from) {
            for (int32_t t = from; t < ordinal(child); ++t) {
              const SbVec3f* const c[3] = {child->triangles[3 * t], child->triangles[3 * t + 1],
                                           child->triangles[3 * t + 2]};
              child->onBoundary.push_back(node->onBoundary[p / 3] || liesOn(splitter, c) ||
                                          !isProperTriangle(c[0], c[1], c[2]));
            }
          };
          flagPieces(front, frontBefore);
          flagPieces(back, backBefore);
        }
        break;
      }
    }
  }
  return made;
}
