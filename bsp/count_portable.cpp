// Counting over a packing with portable code: plain loops the compiler
// vectorises (built once more for AVX2 where gcc can), for processors
// without AVX-512 and for the tests that hold both codes to equal counts.
#include "bsp/count_traversal.h"
#include "bsp/vector_units.h"

inline void PackedTriangles::childSidesPortable(const Node& node, const BoxPlane& p, ChildSides& out) {
  int front = 0, back = 0;
  uint32_t straddling = 0;
  for (int k = 0; k < WIDTH; ++k) {
    const float mid =
        p.n[0] * node.centre[0][k] + p.n[1] * node.centre[1][k] + p.n[2] * node.centre[2][k] - p.d;
    const float radius =
        p.absN[0] * node.half[0][k] + p.absN[1] * node.half[1][k] + p.absN[2] * node.half[2][k];
    const float reach = p.absN[0] * node.reach[0][k] + p.absN[1] * node.reach[1][k] +
                        p.absN[2] * node.reach[2][k] + p.absD;
    const float tolerance = reach * 0x1p-18f + 0x1p-100f;
    const float margin = radius + tolerance;
    const bool isFront = mid > margin, isBack = mid < -margin;
    front += isFront ? node.triangles[k] : 0;
    back += isBack ? node.triangles[k] : 0;
    straddling |= uint32_t{!isFront && !isBack} << k;
    out.tolerance[k] = tolerance;
  }
  out.front = front;
  out.back = back;
  out.straddling = straddling & ((1u << node.children) - 1);
}

// The library's test (inFrontHalfSpace), corner by corner.
inline void PackedTriangles::countExactPortable(const PlaneValues& p, const float* c, size_t m, int& front,
                                                int& back) {
  const float *x0 = c, *y0 = c + BLOCK, *z0 = c + 2 * BLOCK;
  const float *x1 = c + 3 * BLOCK, *y1 = c + 4 * BLOCK, *z1 = c + 5 * BLOCK;
  const float *x2 = c + 6 * BLOCK, *y2 = c + 7 * BLOCK, *z2 = c + 8 * BLOCK;
  const double dx = p.nx, dy = p.ny, dz = p.nz;
  front = back = 0;
  for (size_t i = 0; i < m; ++i) {
    const int n = inFrontHalfSpace(x0[i], y0[i], z0[i], dx, dy, dz, p.d) +
                  inFrontHalfSpace(x1[i], y1[i], z1[i], dx, dy, dz, p.d) +
                  inFrontHalfSpace(x2[i], y2[i], z2[i], dx, dy, dz, p.d);
    front += n == 3;
    back += n == 0;
  }
}

// The same judgement as a plain loop over the whole block (slots past `m`
// hold zeros and are masked out, so it has no remainder); the four counts
// share one sum.
inline bool PackedTriangles::judgeBlockPortable(const PlaneValues& p, const float* c, size_t m, float tol,
                                                int& front, int& back, int& near) {
  const float *x0 = c, *y0 = c + BLOCK, *z0 = c + 2 * BLOCK;
  const float *x1 = c + 3 * BLOCK, *y1 = c + 4 * BLOCK, *z1 = c + 5 * BLOCK;
  const float *x2 = c + 6 * BLOCK, *y2 = c + 7 * BLOCK, *z2 = c + 8 * BLOCK;
  const float nx = p.nx, ny = p.ny, nz = p.nz, d = p.d;
  uint32_t sums = 0;  // front | back << 8 | unsure << 16 | near << 24 (at most BLOCK each)
  for (size_t i = 0; i < BLOCK; ++i) {
    const float v0 = x0[i] * nx + y0[i] * ny + z0[i] * nz - d;
    const float v1 = x1[i] * nx + y1[i] * ny + z1[i] * nz - d;
    const float v2 = x2[i] * nx + y2[i] * ny + z2[i] * nz - d;
    const uint32_t f = (v0 > tol) + (v1 > tol) + (v2 > tol);
    const uint32_t b = (v0 < -tol) + (v1 < -tol) + (v2 < -tol);
    const uint32_t unsureHere = f + b < 3 && (f == 0 || b == 0);
    const uint32_t nearHere = f + b == 0;
    sums += (i < m) * ((f == 3) | (b == 3) << 8 | unsureHere << 16 | nearHere << 24);
  }
  static_assert(BLOCK < 256, "eight bits per count");
  front = static_cast<int>(sums & 255);
  back = static_cast<int>(sums >> 8 & 255);
  near = static_cast<int>(sums >> 24);
  return (sums >> 16 & 255) == 0;
}

// Built for wide vector units too; the arithmetic is identical on each.

BSPMAZE_VECTOR_CLONES
bool PackedTriangles::countWhilePortable(const PlaneValues& plane, SideCounts& counts,
                                         Check check) const {
  return countWhileOn<false>(plane, counts, check);
}

void PackedTriangles::nearBlocks(const PlaneValues& plane, std::vector<int32_t>& blocks) const {
  blocks.clear();
  if (nodes_.empty()) return;
  const BoxPlane boxPlane(plane);
  thread_local std::vector<int32_t> queue;
  queue.assign(1, 0);
  ChildSides sides;
  for (size_t head = 0; head < queue.size(); ++head) {
    const Node& node = nodes_[static_cast<size_t>(queue[head])];
    childSidesPortable(node, boxPlane, sides);
    for (uint32_t rest = sides.straddling; rest != 0; rest &= rest - 1) {
      const int c = __builtin_ctz(rest);
      if (node.nodeChildren >> c & 1)
        queue.push_back(node.child[c]);
      else
        blocks.push_back(-1 - node.child[c]);
    }
  }
}
