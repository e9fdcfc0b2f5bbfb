/*
 * Reference split selection: each candidate's plane is counted against the node's triangles
 * through tree.classifyTriangle, with no sharing or early stop. The sampled selection draws its
 * candidates with pickRandomTriangle and keeps each one's own triangle in its counts. The
 * exhaustive, axial and SAH selections take every proper triangle and leave it out of its counts.
 * Winner keeps the best acceptable candidate under SplitHeuristic, axial ranks by AxialRank, and
 * SAH ranks by sahCost.
 */
#include "bsp/reference_selection.h"

#include <limits>

#include "bsp/axial_sah.h"

namespace {

// The counts of one plane over every triangle of `tris`, leaving out the
// triangle at position `skip` (none with -1).
SideCounts countAll(const BspTree& tree, const SbPlane& plane, const TriangleList& tris, int skip) {
  SideCounts c;
  for (size_t q = 0; q < tris.size(); q += 3) {
    // skip is a vertex position, a multiple of 3, so -1 never matches and every triangle is
    // counted.
    if (static_cast<int>(q) == skip) continue;
    // &tris[q] passes the triangle's three consecutive vertex pointers.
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
    // Planes rejected by acceptable are never scored.
    if (!SplitHeuristic::acceptable(c)) return;
    const int s = heuristic.score(c);
    // The first acceptable candidate is taken unconditionally; later ones replace it only when
    // better() prefers them, and better() is also given the ids to break ties.
    if (id != -1 && !SplitHeuristic::better(s, candidateId, score, id)) return;
    score = s, id = candidateId, position = candidatePosition;
  }
};

}  // namespace

int reference::chooseSplitterSampled(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  Winner winner{tree.heuristic};
  // The attempt number is the identity, so ties go to the earlier attempt; a failed draw (-1)
  // still uses up an attempt.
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
    // Identity is the triangle ordinal, e.g. position 12 gives id 4.
    winner.offer(countAll(tree, trianglePlane(tris, position), tris, position), position / 3, position);
  }
  return winner.position;
}

int reference::chooseSplitterAxial(BspTree& tree, BspNode* node) {
  const TriangleList& tris = node->triangles;
  AxialRank best;
  for (size_t p = 0; p < tris.size(); p += 3) {
    if (!isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    const int position = static_cast<int>(p);
    const SbPlane plane = trianglePlane(tris, position);
    const SideCounts c = countAll(tree, plane, tris, position);
    if (!SplitHeuristic::acceptable(c)) continue;
    ExtentBox front, back;
    // No skip here: the splitter's own triangle and every spanning triangle enter the boxes, and
    // spanning ones enter both.
    for (size_t q = 0; q < tris.size(); q += 3) {
      const int side = tree.classifyTriangle(plane, &tris[q]);
      for (size_t k = q; k < q + 3; ++k) {
        if (side != BACK) front.add(*tris[k]);
        if (side != FRONT) back.add(*tris[k]);
      }
    }
    AxialRank r;
    r.cuts = c.spanning;
    r.axis = isAxisPlane(plane.getNormal()[0], plane.getNormal()[1], plane.getNormal()[2]);
    r.extents = front.squaredDiagonal() + back.squaredDiagonal();
    r.id = position / 3;
    if (best.id == -1 || AxialRank::better(r, best)) best = r;
  }
  // Converts the ordinal back to a position, e.g. id 4 returns 12.
  return best.id == -1 ? -1 : best.id * 3;
}

int reference::chooseSplitterSahIn(BspTree& tree, BspNode* node, const CellSpace& space, const ConvexCell& cell,
                                   double* bestCost) {
  const TriangleList& tris = node->triangles;
  const double area = cell.area();
  double best = std::numeric_limits<double>::infinity();
  int bestPosition = -1;
  for (size_t p = 0; p < tris.size(); p += 3) {
    if (!isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    const int position = static_cast<int>(p);
    const SbPlane plane = trianglePlane(tris, position);
    const SideCounts c = countAll(tree, plane, tris, position);
    if (!SplitHeuristic::acceptable(c)) continue;
    double frontArea = 0, backArea = 0;
    cell.splitAreas(space.plane(plane), splitTolerance(space), frontArea, backArea);
    // The whole triangles where they lie, the cut ones as their pieces.
    const PlaneValues values(plane);
    SahPieces pieces;
    // With no spanning triangle the pass is skipped and the counts alone give the cost.
    for (size_t q = 0; c.spanning > 0 && q < tris.size(); q += 3) {
      if (static_cast<int>(q) == position) continue;
      const SahPieces one = sahPiecesOf(values, &tris[q]);
      pieces.front += one.front;
      pieces.back += one.back;
    }
    const double cost = sahCost(tree.sah, frontArea, backArea, area, c.front + pieces.front, c.back + pieces.back);
    // Strict < keeps the earliest position among equal costs.
    if (bestPosition == -1 || cost < best) best = cost, bestPosition = position;
  }
  // Written even when nothing was accepted, leaving infinity beside a -1 result.
  if (bestCost) *bestCost = best;
  return bestPosition;
}
