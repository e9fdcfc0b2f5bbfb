// Counting where a node's triangles lie relative to candidate planes, over
// coordinates packed one array per component. The arithmetic is the
// library's half-space test, operation for operation, so every count
// equals what classifyTriangle would give.
#pragma once

#include <Inventor/SbPlane.h>

#include <cstddef>
#include <cstdint>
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

// A node's triangles packed for counting: blocks of consecutive triangles
// (scenes store neighbouring triangles together) under a bounding-volume
// hierarchy built by splitting the blocks at the median of their centres.
// A plane counts a whole subtree whose box lies clearly on one side with
// one test, so a count visits only the boxes the plane passes through.
//
// Counting goes down the hierarchy level by level and asks a caller's
// check after every level (and every few blocks at the bottom) whether to
// go on: the triangles not yet placed shrink quickly from the top, so a
// candidate that cannot win shows it after a few boxes.
class PackedTriangles {
 public:
  static constexpr size_t BLOCK = 32;  // triangles per block

  explicit PackedTriangles(const TriangleList& list);
  size_t size() const { return count_; }

  // Counts every triangle.
  SideCounts count(const PlaneValues& plane) const {
    SideCounts c;
    countWhile(plane, c, [](const SideCounts&) { return true; });
    return c;
  }

  // Counts into `counts` while `goOn(counts)` holds; returns whether the
  // count is complete. Placed triangles are front + back + spanning.
  // `maxLevels` stops after that many levels of the hierarchy (a coarse
  // count for ordering candidates).
  template <class GoOn>
  bool countWhile(const PlaneValues& plane, SideCounts& counts, GoOn goOn,
                  int maxLevels = 1 << 30) const;

 private:
  // An axis-aligned box as centre and half extents, with the largest
  // coordinate magnitude per axis, for the rounding margin.
  struct Box {
    double centre[3], half[3], reach[3];
  };
  struct Node {
    Box box;
    int32_t child[2];  // inner node: children; leaf: child[0] = -1 - block
    int32_t triangles;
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
  int buildNodes(std::vector<int>& blocks, size_t begin, size_t end, const std::vector<float>& lo,
                 const std::vector<float>& hi);
  void countTriangles(const PlaneValues& plane, size_t begin, size_t end, SideCounts& counts) const;

  size_t count_;
  std::vector<float> c_[9];  // x0 y0 z0 x1 y1 z1 x2 y2 z2, in storage order
  std::vector<Node> nodes_;  // nodes_[0] is the root
};

template <class GoOn>
bool PackedTriangles::countWhile(const PlaneValues& plane, SideCounts& counts, GoOn goOn,
                                 int maxLevels) const {
  if (nodes_.empty()) return true;
  // Scratch lists, one pair per thread, reused from count to count.
  thread_local std::vector<int32_t> level, next;
  level.assign(1, 0);
  constexpr size_t BLOCKS_PER_CHECK = 8;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth >= maxLevels) return false;
    next.clear();
    size_t sinceCheck = 0;
    for (const int32_t k : level) {
      const Node& node = nodes_[static_cast<size_t>(k)];
      const int side = boxSide(node.box, plane);
      if (side == FRONT) {
        counts.front += node.triangles;
      } else if (side == BACK) {
        counts.back += node.triangles;
      } else if (node.child[0] >= 0) {
        next.push_back(node.child[0]);
        next.push_back(node.child[1]);
      } else {
        const size_t begin = static_cast<size_t>(-1 - node.child[0]) * BLOCK;
        countTriangles(plane, begin, begin + static_cast<size_t>(node.triangles), counts);
        if (++sinceCheck == BLOCKS_PER_CHECK) {
          sinceCheck = 0;
          if (!goOn(counts)) return false;
        }
      }
    }
    if (!next.empty() && !goOn(counts)) return false;
    level.swap(next);
  }
  return true;
}
