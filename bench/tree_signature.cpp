/*
 * Folds the tree's counters and then, depth first, every node's splitter position, child flags,
 * triangle counts and switch side flags into one FNV-1a hash, returned as sixteen hex digits.
 */
#include "tree_signature.h"

#include <cstdint>
#include <cstdio>

#include "bsp/bsp_tree.h"
#include "scene/bsp_switch.h"

namespace {
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(int64_t v) {
    // Folds in all eight bytes, lowest first, so a negative value such as -1 hashes as all its
    // two's-complement bytes.
    for (int k = 0; k < 8; ++k) h = (h ^ ((v >> (8 * k)) & 0xff)) * 0x100000001b3ull;
  }
};

// Front subtree before back, as the tree is built.
void addNode(Fnv& f, const BspNode* n) {
  f.add(n->splitIndex);
  f.add(n->childFlags);
  f.add(static_cast<int64_t>(3 * n->receivedTriangles));  // the work set may be released
  f.add(static_cast<int64_t>(n->leafTriangles.size()));
  f.add(n->switchNode ? n->switchNode->sideFlags : -1);
  if (n->childFlags & HAS_FRONT) addNode(f, n->front);
  if (n->childFlags & HAS_BACK) addNode(f, n->back);
}
}  // namespace

std::string treeSignature(const BspTree& tree) {
  Fnv f;
  f.add(tree.nodeCount);
  f.add(tree.origVertexCount);
  f.add(tree.bspVertexCount);
  addNode(f, tree.root);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(f.h));
  return buf;
}
