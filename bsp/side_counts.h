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

class PackedTriangles {
 public:
  explicit PackedTriangles(const TriangleList& list);
  size_t size() const { return count_; }

  // Adds the classes of triangles [begin, end) against `plane` to `counts`.
  void countSides(const PlaneValues& plane, size_t begin, size_t end, SideCounts& counts) const;
  // FRONT, BACK or SPANNING of triangle `i`.
  int classify(const PlaneValues& plane, size_t i) const;

 private:
  size_t count_;
  std::vector<float> c_[9];  // x0 y0 z0 x1 y1 z1 x2 y2 z2
};
