// How the axial and the surface-area selections judge a candidate plane,
// shared by the fast selections (select_axial_sah.cpp) and the plain
// reference ones (reference_selection.cpp), so that both rank alike.
#pragma once

#include <cmath>

#include "bsp/convex_cell.h"
#include "bsp/split_heuristic.h"

// A plane whose normal is a coordinate axis: two of the normal's three
// components exactly 0 (as the library computes it from the triangle's
// corners, which it is for walls with corners on a grid).
inline bool isAxisPlane(float nx, float ny, float nz) {
  return (nx == 0.0f) + (ny == 0.0f) + (nz == 0.0f) >= 2;
}

// The axial selection's order: fewer cuts, then an axis plane before
// another, then the smaller sum of the children's squared box diagonals,
// then the earlier candidate.
struct AxialRank {
  int cuts = 0;
  bool axis = false;
  double extents = 0;
  int id = -1;
  // Whether `a` beats `b` before the extents are looked at: -1 a is
  // better, 1 b is, 0 they tie so far.
  static int compareCutsAndAxis(const AxialRank& a, const AxialRank& b) {
    if (a.cuts != b.cuts) return a.cuts < b.cuts ? -1 : 1;
    if (a.axis != b.axis) return a.axis ? -1 : 1;
    return 0;
  }
  static bool better(const AxialRank& a, const AxialRank& b) {
    if (const int c = compareCutsAndAxis(a, b)) return c < 0;
    if (a.extents != b.extents) return a.extents < b.extents;
    return a.id < b.id;
  }
};

// An axis-aligned box of single-precision points, and its squared diagonal.
struct ExtentBox {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool any = false;
  void add(const SbVec3f& p) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = any ? std::fmin(lo[k], p[k]) : p[k];
      hi[k] = any ? std::fmax(hi[k], p[k]) : p[k];
    }
    any = true;
  }
  double squaredDiagonal() const {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (double(hi[k]) - lo[k]) * (double(hi[k]) - lo[k]);
    return any ? s : 0.0;
  }
};

// The surface-area cost of a split, the same arithmetic wherever it is
// worked out (a lower bound from smaller counts is then never above it:
// every operation rounds monotonically).
inline double sahCost(const SahCosts& costs, double frontArea, double backArea, double area, double nFront,
                      double nBack) {
  if (!(area > 0)) frontArea = backArea = area = 1;  // a cell without area: count the triangles alone
  return costs.traversal + costs.intersection * (frontArea * nFront + backArea * nBack) / area;
}

// The tolerance of splitting a cell in `space`.
inline double splitTolerance(const CellSpace& space) { return CELL_SPLIT_TOLERANCE * space.size; }

// The box the surface-area selection starts from at the root: that of the
// corners of the node's proper triangles (cellBounds).
CellBounds nodeBounds(const BspNode& node);
