// A plane as the library's half-space test reads it, and that test (and
// the triangle classification built on it) without the library calls, for
// loops that classify many triangles.
#pragma once

#include <Inventor/SbPlane.h>

#include "bsp/bsp_tree.h"

// Plane as the half-space test reads it: normal and distance from origin.
struct PlaneValues {
  float nx, ny, nz, d;
  PlaneValues() = default;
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
