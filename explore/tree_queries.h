// Read-only questions about a built tree: where a point lies, where a node
// sits, and where a triangle of a leaf came from. They read only what stays
// valid after the build: the children links, the switches' planes, the
// leaves' draw sets and the harvest's points.
#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3f.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bsp/bsp_tree.h"

class SoNode;

// The splitting plane of an inner node (its switch's plane); null for a leaf.
const SbPlane* nodePlane(const BspNode* node);

// The built nodes met when a point is classified down the tree, the root
// first. The side rule is the switches' own: front where
// SbPlane::isInHalfSpace holds. The walk stops at a leaf, or at an inner
// node whose child on the point's side received no triangle.
std::vector<const BspNode*> descend(const BspTree& tree, const SbVec3f& point);
// The leaf whose region holds `point`; null when the point lies in a
// region that received no triangle.
const BspNode* leafContaining(const BspTree& tree, const SbVec3f& point);

// Index of a built tree: parent, level and order of every built node. The
// root is at level 1, as the build counts depth. Cheap to make (one walk),
// and it must be made again when the tree is rebuilt.
class TreeIndex {
 public:
  explicit TreeIndex(const BspTree& tree);

  const BspTree& tree() const { return *tree_; }
  bool contains(const BspNode* node) const { return info_.count(node) != 0; }
  const BspNode* parent(const BspNode* node) const;
  int level(const BspNode* node) const;  // 0 for a node not in the tree
  // Front/back steps from the root to `node`: "F" and "B" letters, "" for
  // the root.
  std::string path(const BspNode* node) const;
  // The node's ancestors from the root down, the node itself last.
  std::vector<const BspNode*> chain(const BspNode* node) const;
  // The ancestor of `node` at `level` (the node itself when it is not that deep).
  const BspNode* ancestorAt(const BspNode* node, int level) const;
  // Position of the node among the built nodes of its level, front first.
  int ordinal(const BspNode* node) const;
  int deepestLevel() const { return deepest_; }

  // Built leaves, front subtree first.
  const std::vector<const BspNode*>& leaves() const { return leaves_; }
  // Inner nodes in the order the plane overlay lists them: front subtree,
  // the node, back subtree.
  const std::vector<const BspNode*>& innerNodes() const { return inner_; }
  int innerPosition(const BspNode* node) const;  // -1 for a leaf
  // The node a switch stands for, or null.
  const BspNode* nodeOfSwitch(const SoNode* sw) const;

 private:
  struct Info {
    const BspNode* parent;
    int level;
    int ordinal;
    int inner;
  };
  void walk(const BspNode* node, const BspNode* parent, int level, std::vector<int>& perLevel);

  const BspTree* tree_;
  std::unordered_map<const BspNode*, Info> info_;
  std::unordered_map<const SoNode*, const BspNode*> bySwitch_;
  std::vector<const BspNode*> leaves_;
  std::vector<const BspNode*> inner_;
  int deepest_ = 0;
};

int nodeLevel(const BspTree& tree, const BspNode* node);
std::string nodePath(const BspTree& tree, const BspNode* node);
int deepestLevel(const BspTree& tree);

// Whether a point is one the harvest collected (as opposed to one that
// splitting created).
bool isHarvestedPoint(const BspTree& tree, const SbVec3f* point);

// Where the triangle at `position` (a triangle position of the leaf's draw
// set) came from.
struct TriangleOrigin {
  // A piece of a split triangle: every piece has at least one corner that
  // splitting created, and a whole triangle has none.
  bool piece = false;
  // The harvested triangle it is (a piece of): its number in harvest
  // order, or -1 when it cannot be found.
  int original = -1;
  // The inner node whose plane cut it last on its way down to the leaf;
  // null for a whole triangle or when the cut cannot be told.
  const BspNode* lastCut = nullptr;
};
TriangleOrigin triangleOrigin(const TreeIndex& index, const BspNode* leaf, int position);
