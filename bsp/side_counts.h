// Counting where a node's triangles lie relative to candidate planes, over
// coordinates packed one array per component. The arithmetic is the
// library's half-space test, operation for operation, so every count
// equals what classifyTriangle would give.
#pragma once

#include <Inventor/SbPlane.h>

#include <cstddef>
#include <vector>

#include "bsp/bsp_tree.h"

struct SideCounts {
  int front = 0;
  int back = 0;
  int spanning = 0;
};

// Plane as the half-space test reads it: normal and distance from origin.
struct PlaneValues {
  float nx, ny, nz, d;
  explicit PlaneValues(const SbPlane& plane)
      : nx(plane.getNormal()[0]),
        ny(plane.getNormal()[1]),
        nz(plane.getNormal()[2]),
        d(plane.getDistanceFromOrigin()) {}
};

// SbPlane::isInHalfSpace takes the dot product of point and normal in
// double precision, rounds it to float and subtracts the float distance:
// float(x*nx + y*ny + z*nz) - d >= 0. The same operations in the same order
// give the same answer; the compiler may vectorise them but not reassociate
// or contract them (no fast-math, -ffp-contract=off).
inline bool inFrontHalfSpace(float x, float y, float z, double nx, double ny, double nz, float d) {
  const float dot = static_cast<float>(double(x) * nx + double(y) * ny + double(z) * nz);
  return dot - d >= 0.0f;
}

// classifyTriangle without the library calls.
inline int classifyFast(const PlaneValues& p, const SbVec3f* const v[3]) {
  int n = 0;
  for (int k = 0; k < 3; ++k)
    n += inFrontHalfSpace((*v[k])[0], (*v[k])[1], (*v[k])[2], p.nx, p.ny, p.nz, p.d);
  return n == 3 ? FRONT : n == 0 ? BACK : SPANNING;
}

// A node's triangles packed for counting, in blocks of consecutive
// triangles with their bounding boxes, and blocks of blocks (spans) with
// theirs. Scenes store neighbouring triangles together, so most spans and
// blocks lie wholly on one side of a plane and are counted by one box test.
// Spans are visited in a scattered order: the counts do not depend on it,
// and a prefix of a scattered order is a fair sample, so a pass that cannot
// win shows it early.
class PackedTriangles {
 public:
  static constexpr size_t BLOCK = 32;  // triangles per block
  static constexpr size_t SPAN = 32;   // blocks per span

  explicit PackedTriangles(const TriangleList& list);
  size_t size() const { return count_; }
  size_t visitCount() const { return spanBoxes_.size(); }

  // Adds the classes of the triangles in visits [first, last) to `counts`.
  void countVisits(const PlaneValues& plane, size_t first, size_t last, SideCounts& counts) const;

 private:
  // An axis-aligned box as centre and half extents, with the largest
  // coordinate magnitude per axis, for the rounding margin.
  struct Box {
    double centre[3], half[3], reach[3];
  };
  static Box makeBox(const float lo[3], const float hi[3]);
  // Side of a whole box: FRONT or BACK when every point in it is certainly
  // on that side under the exact test, 0 when it may straddle.
  static int boxSide(const Box& box, const PlaneValues& plane) {
    const double n[3] = {plane.nx, plane.ny, plane.nz};
    const double an[3] = {n[0] < 0 ? -n[0] : n[0], n[1] < 0 ? -n[1] : n[1], n[2] < 0 ? -n[2] : n[2]};
    const double mid = n[0] * box.centre[0] + n[1] * box.centre[1] + n[2] * box.centre[2] - plane.d;
    const double radius = an[0] * box.half[0] + an[1] * box.half[1] + an[2] * box.half[2];
    const double reach = an[0] * box.reach[0] + an[1] * box.reach[1] + an[2] * box.reach[2] +
                         (plane.d < 0 ? -plane.d : plane.d);
    const double margin = radius + reach * 0x1p-20;
    if (mid > margin) return FRONT;
    if (mid < -margin) return BACK;
    return 0;  // straddles, is too close to call, or holds NaN or infinity
  }
  void countTriangles(const PlaneValues& plane, size_t begin, size_t end, SideCounts& counts) const;

  size_t count_;
  size_t step_;  // visit v covers span (v * step_) mod visitCount
  std::vector<float> c_[9];  // x0 y0 z0 x1 y1 z1 x2 y2 z2, in storage order
  std::vector<Box> boxes_;      // per block
  std::vector<Box> spanBoxes_;  // per span
};
