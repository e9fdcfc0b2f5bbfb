// How far a build has got: the triangles that have settled in leaves.
// The build reports nodes in the order it builds them, each before its
// children and the front subtree first, so the node just reported is always
// the one on top of a stack that mirrors the depth-first order; a leaf's
// draw set is final when it is reported. One instance per build, kept by
// the pipeline and read by every progress display.
#pragma once

#include <vector>

class BspTree;
struct BspNode;

class BuildProgress {
 public:
  // Takes the node the build has just finished.
  void nodeBuilt(const BspTree& tree);

  // Triangles in the draw sets of the leaves built so far.
  long placed() const { return placed_; }
  // Nodes built and triangles in the whole population so far (the second
  // grows while splitting goes on).
  int nodes() const { return nodes_; }
  long total() const { return total_; }
  // placed() as a whole percentage of total().
  int percent() const { return total_ > 0 ? static_cast<int>(100 * placed_ / total_) : 0; }

 private:
  std::vector<const BspNode*> pending_;
  bool started_ = false;
  long placed_ = 0;
  int nodes_ = 0;
  long total_ = 0;
};
