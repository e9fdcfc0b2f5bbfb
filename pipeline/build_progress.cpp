/*
 * Follows a build node by node on a stack seeded with the root, adding each leaf's triangles as
 * its reported node is popped.
 */
#include "pipeline/build_progress.h"

#include "bsp/bsp_tree.h"

void BuildProgress::nodeBuilt(const BspTree& tree) {
  if (!started_) {
    pending_.assign(1, tree.root);
    started_ = true;
  }
  nodes_ = tree.nodeCount;
  total_ = tree.bspVertexCount / 3;
  if (pending_.empty()) return;
  const BspNode* node = pending_.back();
  pending_.pop_back();
  if (node->childFlags & HAS_BACK) pending_.push_back(node->back);
  // Pushed last, so the front child is popped and matched next.
  if (node->childFlags & HAS_FRONT) pending_.push_back(node->front);
  if (node->childFlags == 0) placed_ += static_cast<long>(node->leafTriangles.size() / 3);
}
