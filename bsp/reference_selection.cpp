#include "bsp/reference_selection.h"

namespace {

// The counts of one plane over every triangle of `tris`, leaving out the
// triangle at position `skip` (none with -1).
SideCounts countAll(const BspTree& tree, const SbPlane& plane, const TriangleList& tris, int skip) {
  SideCounts c;
  for (size_t q = 0; q < tris.size(); q += 3) {
    if (static_cast<int>(q) == skip) continue;
    switch (tree.classifyTriangle(plane, &tris[q])) {
      case FRONT: ++c.front; break;
      case BACK: ++c.back; break;
      default: ++c.spanning; break;
    }
  }
  return c;
}

// The best acceptable candidate offered so far, in candidate order.
struct Winner {
  const SplitHeuristic& heuristic;
  int score = 0, id = -1, position = -1;
  void offer(const SideCounts& c, int candidateId, int candidatePosition) {
    if (!SplitHeuristic::acceptable(c)) return;
    const int s = heuristic.score(c);
    if (id != -1 && !SplitHeuristic::better(s, candidateId, score, id)) return;
    score = s, id = candidateId, position = candidatePosition;
  }
};

}  // namespace

int reference::chooseSplitterSampled(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  Winner winner{tree.heuristic};
  for (unsigned attempt = 0; attempt < static_cast<unsigned>(tree.candidateCount); ++attempt) {
    const int p = tree.pickRandomTriangle(node);
    if (p == -1) continue;
    winner.offer(countAll(tree, trianglePlane(tris, p), tris, -1), static_cast<int>(attempt), p);
  }
  return winner.position;
}

int reference::chooseSplitterExhaustive(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  Winner winner{tree.heuristic};
  for (size_t p = 0; p < tris.size(); p += 3) {
    if (!isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    const int position = static_cast<int>(p);
    winner.offer(countAll(tree, trianglePlane(tris, position), tris, position), position / 3, position);
  }
  return winner.position;
}
