// How the axial and the surface-area selections judge a candidate plane,
// shared by the fast selections (select_axial_sah.cpp) and the plain
// reference ones (reference_selection.cpp), so that both rank alike.
#pragma once

#include <cmath>

#include "bsp/convex_cell.h"
#include "bsp/plane_values.h"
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

// What a split really makes of the triangles it cuts, for the surface-area
// cost: a spanning triangle leaves a triangle on the side of its lone
// corner and a quadrilateral (two triangles) on the other, so it counts one
// piece on its lone corner's side and two on the other, as many as its
// corners there. A triangle that lies in the plane (every corner within
// rounding of it, which classification may call spanning all the same)
// is not cut into pieces with area: it counts once, on the side of two of
// its corners. Coincident copies cut by a plane are then counted as the
// three times as many triangles they become, and a stack of copies is not
// cut again and again for free.
struct SahPieces {
  int front = 0, back = 0;
};
// The pieces one triangle leaves on each side if it spans the plane; none
// if it lies whole on one side (it counts there as a whole triangle).
// Corners are classified with the library's half-space test; a corner is
// within rounding of the plane when its distance (in double precision) is
// at most 2^-20 of the sum of the magnitudes it is made of, far beyond the
// rounding of the plane's single-precision normal and distance, and well
// inside the counting's margin (2^-18 of a box's such sum): a triangle
// lying in the plane is always among those the counting finds near it
// (SideCounts::near).
inline SahPieces sahPiecesOf(const PlaneValues& p, const float (&corners)[3][3]) {
  int inFront = 0;
  bool inPlane = true;
  for (const float* c : corners) {
    const double x = c[0], y = c[1], z = c[2];
    inFront += inFrontHalfSpace(c[0], c[1], c[2], p.nx, p.ny, p.nz, p.d);
    const double distance = x * p.nx + y * p.ny + z * p.nz - double(p.d);
    const double reach = std::fabs(x * p.nx) + std::fabs(y * p.ny) + std::fabs(z * p.nz) + std::fabs(double(p.d));
    inPlane = inPlane && std::fabs(distance) <= reach * 0x1p-20;
  }
  SahPieces s;
  if (inFront == 0 || inFront == 3) return s;
  if (inPlane)
    (inFront >= 2 ? s.front : s.back) = 1;
  else
    s.front = inFront, s.back = 3 - inFront;
  return s;
}
inline SahPieces sahPiecesOf(const PlaneValues& p, const SbVec3f* const v[3]) {
  const float corners[3][3] = {{(*v[0])[0], (*v[0])[1], (*v[0])[2]},
                               {(*v[1])[0], (*v[1])[1], (*v[1])[2]},
                               {(*v[2])[0], (*v[2])[1], (*v[2])[2]}};
  return sahPiecesOf(p, corners);
}
// The pieces of every spanning triangle of `tris` (three points each).
inline SahPieces sahPieces(const PlaneValues& p, const TriangleList& tris) {
  SahPieces all;
  for (size_t q = 0; q < tris.size(); q += 3) {
    const SahPieces s = sahPiecesOf(p, &tris[q]);
    all.front += s.front;
    all.back += s.back;
  }
  return all;
}

// The tolerance of splitting a cell in `space`.
inline double splitTolerance(const CellSpace& space) { return CELL_SPLIT_TOLERANCE * space.size; }

// The box the surface-area selection starts from at the root: that of the
// corners of the node's proper triangles (cellBounds).
CellBounds nodeBounds(const BspNode& node);
