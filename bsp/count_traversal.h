// The walk down a packing's hierarchy behind PackedTriangles::countWhile,
// shared by the portable counting (count_portable.cpp) and the AVX-512
// counting (count_avx512.cpp): each includes it and builds it once for its
// own vector unit, with its own box and block tests inlined.
#pragma once

#include <cmath>
#include <vector>

#include "bsp/packed_triangles.h"

// The box test (childSides) judges in float, with a margin. The exact
// test rounds the double dot product n.p to float and compares it with the
// float d: a point is in front when n.p >= d, and behind when n.p < d by
// more than a unit in the 24th bit of |d|; the double product itself is
// off by a few units in the 53rd bit of sum |n_i| |p_i|. The box test's
// own rounding moves mid, radius and reach by a few units in the 24th bit
// of reach = sum |n_i| max|p_i| + |d|. A margin of reach / 2^18 (and a
// little more for values near underflow) covers all of it many times
// over, so a box decided there is decided for every point in it. Sums
// that overflow make the margin infinite and decide nothing. The same
// margin without the radius, `tolerance`, serves single points of the box.
inline PackedTriangles::BoxPlane::BoxPlane(const PlaneValues& p)
    : n{p.nx, p.ny, p.nz},
      d(p.d),
      absN{std::fabs(p.nx), std::fabs(p.ny), std::fabs(p.nz)},
      absD(std::fabs(p.d)) {}

// A block's triangles are first judged in float, with the box test's
// margin: a corner further from the plane than `tolerance` is on that side
// under the exact test too (see childSides). A triangle is decided when all
// three corners are, or when it has corners certainly on both sides (it
// spans either way). Rarely, a corner lies within the margin: then the
// block is counted again with the library's arithmetic.
template <bool Avx512>
inline void PackedTriangles::countTriangles(const PlaneValues& p, size_t block, size_t m,
                                            float tolerance, SideCounts& counts) const {
  const float* c = coords_.get() + block * BLOCK_FLOATS;
  int front, back, near;
  bool sure;
  if constexpr (Avx512)
    sure = judgeBlockAvx512(p, c, m, tolerance, front, back, near);
  else
    sure = judgeBlockPortable(p, c, m, tolerance, front, back, near);
  if (!sure) {
    if constexpr (Avx512)
      countExactAvx512(p, c, m, front, back);
    else
      countExactPortable(p, c, m, front, back);
  }
  counts.front += front;
  counts.back += back;
  counts.spanning += static_cast<int>(m) - front - back;
  counts.near += near;
}

// Goes down the hierarchy level by level, counting boxes that lie clearly
// on one side whole and blocks the plane passes through triangle by
// triangle, and asks the check every few nodes and blocks.
template <bool Avx512>
__attribute__((always_inline)) inline bool PackedTriangles::countWhileOn(const PlaneValues& plane,
                                                                       SideCounts& counts,
                                                                       Check check) const {
  if (nodes_.empty()) return true;
  const BoxPlane boxPlane(plane);
  // The nodes to visit, level after level, in one scratch array per
  // thread, reused from count to count: a node is visited at most once
  // (and enqueueAvx512 stores WIDTH entries at a time).
  thread_local std::vector<int32_t> scratch;
  if (scratch.size() < nodes_.size() + WIDTH) scratch.resize(nodes_.size() + WIDTH);
  int32_t* const queue = scratch.data();
  size_t head = 0, tail = 0, levelEnd = 1;
  queue[tail++] = 0;
  // The check is cheap next to a node's eight box tests or a block's
  // triangles; asking it often lets a count stop in the middle of a level.
  constexpr int STEPS_PER_CHECK = 4;
  int sinceCheck = 0;
  ChildSides sides;
  while (head < tail) {
    const Node& node = nodes_[static_cast<size_t>(queue[head++])];
    if constexpr (Avx512)
      childSidesAvx512(node, boxPlane, sides);
    else
      childSidesPortable(node, boxPlane, sides);
    counts.front += sides.front;
    counts.back += sides.back;
    const uint32_t nodes = sides.straddling & node.nodeChildren;
    if constexpr (Avx512) {
      tail += enqueueAvx512(node, nodes, queue + tail);
    } else {
      for (uint32_t rest = nodes; rest != 0; rest &= rest - 1) queue[tail++] = node.child[__builtin_ctz(rest)];
    }
    for (uint32_t rest = sides.straddling & ~nodes; rest != 0; rest &= rest - 1) {
      const int c = __builtin_ctz(rest);
      countTriangles<Avx512>(plane, static_cast<size_t>(-1 - node.child[c]),
                             static_cast<size_t>(node.triangles[c]), sides.tolerance[c], counts);
      ++sinceCheck;
    }
    if (++sinceCheck >= STEPS_PER_CHECK || (head == levelEnd && head < tail)) {
      sinceCheck = 0;
      if (!check(counts)) return false;
    }
    if (head == levelEnd) levelEnd = tail;
  }
  return true;
}
