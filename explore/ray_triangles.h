// A leaf's triangles packed for rays: a quick single-precision test, many
// triangles at a time, that picks the triangles a ray could hit nearer
// than the best hit so far, so that only those are put to the exact
// double-precision test (tree_worth.cpp). Before it, whole blocks of
// triangles whose bounds show that none can be taken nearer are passed
// over. Neither ever drops a triangle that the exact test would take, so
// the nearest hit is the exact test's over every triangle.
//
// ray_triangles.cpp makes the packing and the margins; ray_filter_portable.cpp
// and ray_filter_avx512.cpp hold the test, chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bsp/bsp_tree.h"
#include "bsp/convex_cell.h"

class RayTriangles {
 public:
  static constexpr size_t BLOCK = 16;  // triangles per block
  // Per block, one array of BLOCK floats per quantity.
  // (A triangle the quick test cannot judge has NaN for AX.)
  enum Quantity { AX, AY, AZ, E1X, E1Y, E1Z, E2X, E2Y, E2Z, QUANTITIES };
  static constexpr size_t BLOCK_FLOATS = BLOCK * QUANTITIES;

  explicit RayTriangles(const TriangleList& list);
  size_t size() const { return count_; }
  // Bytes held by the packing.
  size_t bytes() const {
    return data_.capacity() * sizeof(float) + (bounds_.capacity() + groups_.capacity()) * sizeof(BlockBound) + order_.capacity() * sizeof(uint32_t);
  }

  // Writes to `out` (room for size() + BLOCK entries), in the list's order, the
  // ordinals of the triangles that a ray from `origin` along `direction`
  // (no component larger than 1 in magnitude; a unit vector) might hit at
  // a distance below `best`, as Moeller and Trumbore's test in double
  // precision decides it; returns how many. Every triangle left out
  // certainly misses, or hits no nearer. (Every triangle, when the ray
  // starts too far from the leaf or its direction is longer.)
  size_t candidates(const Vec3d& origin, const Vec3d& direction, double best, uint32_t* out) const;

  // The test runs hand-written AVX-512 code where the processor has it and
  // portable code elsewhere. Tests switch to the portable code with true,
  // and back with false.
  static void usePortableCode(bool portable);

  // A ray in the packing's frame: origin relative to the centre, and
  // every length in units of 2^shift; the margins' factors (see
  // ray_triangles.cpp).
  struct Frame {
    float o[3], d[3];
    float best;      // the best distance, rounded up and a little more
    float kMargin;   // barycentric and distance margins per scale (squared)
    float kDet;      // determinant margin per scale squared
  };

 private:
  // The test at hand (AVX-512 or portable) over the `count` blocks listed;
  // writes packed positions (block * BLOCK + lane).
  size_t filter(const Frame& f, const uint32_t* blocks, size_t count, uint32_t* out) const;
  size_t portableCandidates(const Frame& f, const uint32_t* blocks, size_t count, uint32_t* out) const;
  size_t avx512Candidates(const Frame& f, const uint32_t* blocks, size_t count, uint32_t* out) const;
  struct BlockBound;
  // A ray in the packing's frame, in double: the best so far in the same
  // units (made a little larger).
  struct Ray {
    double o[3], d[3], inv[3], best;
  };
  // Whether a block's (or group's) triangles may be taken by the exact
  // test nearer than the ray's best.
  bool mayMeet(const BlockBound& box, const Ray& r) const;
  template <class Shapes>
  void setCone(BlockBound& box, size_t first, size_t end, const double axis[3], const Shapes& shapes) const;
  const float* block(size_t b) const { return data_.data() + b * BLOCK_FLOATS; }

  size_t count_ = 0;
  double centre_[3] = {0, 0, 0};  // a float point amid the corners
  int shift_ = 0;                 // lengths are stored in units of 2^shift_
  double radius_ = 0;             // bound of a packed corner's |coordinate - centre|, in those units
  std::vector<float> data_;
  // The triangles are packed in an order that keeps neighbours together
  // (so that a block's box is small): order_[packed position] is the
  // triangle's ordinal in the list.
  std::vector<uint32_t> order_;
  // Per block, what lets a ray pass it over (ray_triangles.cpp): the box
  // of its corners widened a little, in the packing's units, and a cone
  // holding its triangles' normals (up to sign) with the least sine of
  // their corner angles at the first corner. Unbounded, with no cone, for a
  // block that holds a triangle the quick test cannot judge or a sliver.
  struct BlockBound {
    float lo[3], hi[3];
    float axis[3];        // a unit vector, or zero: the block is never passed over
    float cosCone, sinCone;
    float leastSine;
  };
  std::vector<BlockBound> bounds_;
  static constexpr size_t GROUP = 8;  // blocks per group
  std::vector<BlockBound> groups_;
};
