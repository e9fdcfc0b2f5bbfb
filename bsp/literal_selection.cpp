/*
 * Both selections classify every triangle of the node against each candidate's plane and keep the
 * lowest-scoring plane with triangles on both sides, or -1. Sampled draws candidateCount random
 * triangles; exhaustive tries each proper one, leaving it out of its own counts.
 */
#include "bsp/literal_selection.h"

#include <cstdlib>

namespace {
struct Counts {
  int front = 0, back = 0, spanning = 0;
  // Any class other than FRONT or BACK counts as spanning.
  void add(int c) { (c == FRONT ? front : c == BACK ? back : spanning)++; }
  // Spanning weighs fifteen times an imbalance unit: front 10, back 4, spanning 1 scores 5*6 + 75
  // = 105.
  int score() const { return 5 * std::abs(front - back) + 75 * spanning; }
};
}  // namespace

int literal::chooseSplitterSampled(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  bool haveBest = false;
  int best = 0, result = -1;
  for (unsigned attempt = 0; attempt < static_cast<unsigned>(tree.candidateCount); ++attempt) {
    const int p = tree.pickRandomTriangle(node);
    if (p == -1) continue;
    const SbPlane plane = trianglePlane(tris, p);
    Counts c;
    for (size_t q = 0; q < tris.size(); q += 3) c.add(tree.classifyTriangle(plane, &tris[q]));
    // Strict < keeps the earliest candidate on ties.
    if ((!haveBest || c.score() < best) && c.front > 0 && c.back > 0) {
      haveBest = true;
      best = c.score();
      result = p;
    }
  }
  return result;
}

int literal::chooseSplitterExhaustive(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  bool haveBest = false;
  int best = 0, result = -1;
  for (size_t p = 0; p < tris.size(); p += 3) {
    if (!isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    const SbPlane plane = trianglePlane(tris, static_cast<int>(p));
    Counts c;
    for (size_t q = 0; q < tris.size(); q += 3)
      if (q != p) c.add(tree.classifyTriangle(plane, &tris[q]));
    if ((!haveBest || c.score() < best) && c.front > 0 && c.back > 0) {
      haveBest = true;
      best = c.score();
      result = static_cast<int>(p);
    }
  }
  return result;
}
