// Recursive tree building: leaves, partitions, and the switch bookkeeping.
#include <Inventor/nodes/SoSwitch.h>

#include <algorithm>
#include <chrono>

#include "bsp/bsp_tree.h"
#include "bsp/reference_selection.h"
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

}  // namespace

void BspTree::buildNode(BspNode* node) {
  ++nodeCount;
  ++depth;
  node->receivedTriangles = static_cast<int>(node->triangles.size() / 3);
  stats.maxDepth = std::max(stats.maxDepth, depth);

  if (depth == maxBuildDepth ||
      node->triangles.size() < static_cast<size_t>(static_cast<unsigned>(minSplitVertices))) {
    dropSelectionSeed(node);
    fillLeaf(node);  // plain leaf: the switch keeps what the parent gave it
  } else {
    const auto started = std::chrono::steady_clock::now();
    switch (splitterStrategy) {
      case STRATEGY_RANDOM: node->splitIndex = pickRandomTriangle(node); break;
      case STRATEGY_SAMPLED:
        node->splitIndex = useReferenceSelection ? reference::chooseSplitterSampled(*this, node)
                                               : chooseSplitterSampled(node);
        break;
      default:
        node->splitIndex = useReferenceSelection ? reference::chooseSplitterExhaustive(*this, node)
                                               : chooseSplitterExhaustive(node);
        break;
    }
    stats.selectSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (node->splitIndex == -1) {
      dropSelectionSeed(node);
      fillLeaf(node);
      node->switchNode->setPlane(nullptr, SoBSPSwitch::NO_PLANE);
    } else {
      partitionNode(node);
      const SbPlane* plane = newPlane(trianglePlane(node->triangles, node->splitIndex));
      for (int k = 0; k < 3; ++k) node->splitPoints[k] = node->triangles[node->splitIndex + k];
      // The children hold every triangle now; nothing reads this work set
      // again, and on large scenes each level of it is a copy of the scene.
      if (!keepWorkSets) releaseWorkSet(node);
      node->switchNode->setPlane(plane, 0);
      node->back->switchNode->setPlane(plane, SoBSPSwitch::BACK_SIDE);
      node->front->switchNode->setPlane(plane, SoBSPSwitch::FRONT_SIDE);
      if (onNodeBuilt) onNodeBuilt(*this, onNodeBuiltUser);
      // Front subtree first, then back.
      if (node->childFlags & HAS_FRONT) buildNode(node->front);
      if (node->childFlags & HAS_BACK) buildNode(node->back);
      --depth;
      return;
    }
  }
  if (onNodeBuilt) onNodeBuilt(*this, onNodeBuiltUser);
  --depth;
}

void BspTree::fillLeaf(BspNode* node) {
  node->childFlags = 0;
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
}

void BspTree::partitionNode(BspNode* node) {
  node->childFlags = 0;
  const PlaneValues plane(trianglePlane(node->triangles, node->splitIndex));

  auto makeChild = [&](int side) {
    BspNode* child = newNode();
    child->allProper = true;
    child->front = nullptr;
    child->back = nullptr;
    child->switchNode = new SoBSPSwitch;
    node->switchNode->addChild(child->switchNode);
    child->switchNode->whichChild = SO_SWITCH_ALL;
    child->switchNode->setPlane(nullptr, side);
    return child;
  };
  // The back child's switch comes first among the node's switch children.
  node->back = makeChild(SoBSPSwitch::BACK_SIDE);
  node->front = makeChild(SoBSPSwitch::FRONT_SIDE);
  BspNode* front = node->front;
  BspNode* back = node->back;

  // Classify first, so the children's stores can be sized once.
  const int n = static_cast<int>(node->triangles.size());
  std::vector<unsigned char> side(n / 3);
  size_t inFront = 0, inBack = 0, spanning = 0;
  for (int p = 0; p < n; p += 3) {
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

  // Where each triangle went, for a selection that hands its work on to
  // the children's.
  const bool carry = selectionCarriedFor(node);
  std::vector<int32_t> frontOrdinals, backOrdinals, frontFresh, backFresh;
  if (carry) frontOrdinals.assign(side.size(), -1), backOrdinals.assign(side.size(), -1);
  auto ordinal = [](const BspNode* child) { return static_cast<int32_t>(child->triangles.size() / 3); };

  for (int p = 0; p < n; p += 3) {
    switch (side[p / 3]) {
      case FRONT:
      case BACK: {
        // Only a triangle that is actually passed on marks its child.
        BspNode* child = side[p / 3] == FRONT ? front : back;
        if (!isProper(*node, p)) {
          ++stats.improperDropped;
          break;
        }
        if (carry) (child == front ? frontOrdinals : backOrdinals)[p / 3] = ordinal(child);
        appendTriangle(*node, p, child->triangles, child->materials, child->texCoords,
                       child->textureIndices);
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
        for (int32_t t = frontBefore; carry && t < ordinal(front); ++t) frontFresh.push_back(t);
        for (int32_t t = backBefore; carry && t < ordinal(back); ++t) backFresh.push_back(t);
        break;
      }
    }
  }
  if (carry)
    carrySelection(node, std::move(frontOrdinals), std::move(frontFresh), std::move(backOrdinals),
                   std::move(backFresh));
}
