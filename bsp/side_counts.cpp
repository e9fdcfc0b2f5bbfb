#include "bsp/side_counts.h"

#include <algorithm>
#include <cmath>

PackedTriangles::PackedTriangles(const TriangleList& list) : count_(list.size() / 3) {
  for (auto& c : c_) c.resize(count_);
  for (size_t t = 0; t < count_; ++t)
    for (int v = 0; v < 3; ++v) {
      const SbVec3f& p = *list[3 * t + v];
      for (int a = 0; a < 3; ++a) c_[3 * v + a][t] = p[a];
    }
  // Block bounds. NaN fails every comparison and would vanish from a box,
  // so a box that holds one is made NaN (and then never decides anything).
  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  if (blocks == 0) return;
  std::vector<float> lo(3 * blocks), hi(3 * blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t begin = b * BLOCK, end = std::min(count_, begin + BLOCK);
    for (int a = 0; a < 3; ++a) {
      float l = c_[a][begin], h = l;
      bool nan = false;
      for (int v = 0; v < 3; ++v) {
        const float* x = c_[3 * v + a].data();
        for (size_t t = begin; t < end; ++t) {
          l = std::min(l, x[t]);
          h = std::max(h, x[t]);
          nan |= x[t] != x[t];
        }
      }
      lo[3 * b + a] = nan ? NAN : l;
      hi[3 * b + a] = nan ? NAN : h;
    }
  }
  std::vector<int> order(blocks);
  for (size_t b = 0; b < blocks; ++b) order[b] = static_cast<int>(b);
  nodes_.reserve(2 * blocks);
  buildNodes(order, 0, blocks, lo, hi);
}

// Makes the node over blocks order[begin, end) and its subtree; returns
// its index. The blocks are split in half at the median of their centres
// along the axis where the centres spread widest.
int PackedTriangles::buildNodes(std::vector<int>& order, size_t begin, size_t end,
                                const std::vector<float>& lo, const std::vector<float>& hi) {
  const int index = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  float l[3], h[3];
  for (int a = 0; a < 3; ++a) {
    l[a] = lo[3 * order[begin] + a], h[a] = hi[3 * order[begin] + a];
    for (size_t k = begin; k < end; ++k) {
      const size_t b = static_cast<size_t>(order[k]);
      if (std::isnan(lo[3 * b + a]) || std::isnan(l[a])) {
        l[a] = h[a] = NAN;
        continue;
      }
      l[a] = std::min(l[a], lo[3 * b + a]);
      h[a] = std::max(h[a], hi[3 * b + a]);
    }
  }
  nodes_[index].box = makeBox(l, h);
  if (end - begin == 1) {
    const size_t b = static_cast<size_t>(order[begin]);
    nodes_[index].child[0] = -1 - order[begin];
    nodes_[index].child[1] = -1;
    nodes_[index].triangles = static_cast<int32_t>(std::min(count_, (b + 1) * BLOCK) - b * BLOCK);
    return index;
  }
  // Centres of the blocks; a non-finite one sorts as the origin (the split
  // only has to be good, its boxes are always right).
  auto centre = [&](int b, int a) {
    const float c = 0.5f * lo[3 * b + a] + 0.5f * hi[3 * b + a];
    return std::isfinite(c) ? c : 0.0f;
  };
  float cl[3] = {INFINITY, INFINITY, INFINITY}, ch[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (size_t k = begin; k < end; ++k)
    for (int a = 0; a < 3; ++a) {
      cl[a] = std::min(cl[a], centre(order[k], a));
      ch[a] = std::max(ch[a], centre(order[k], a));
    }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (ch[a] - cl[a] > ch[axis] - cl[axis]) axis = a;
  const size_t mid = begin + (end - begin) / 2;
  std::nth_element(order.begin() + static_cast<long>(begin), order.begin() + static_cast<long>(mid),
                   order.begin() + static_cast<long>(end), [&](int x, int y) {
                     const float cx = centre(x, axis), cy = centre(y, axis);
                     return cx < cy || (cx == cy && x < y);
                   });
  const int left = buildNodes(order, begin, mid, lo, hi);
  const int right = buildNodes(order, mid, end, lo, hi);
  nodes_[index].child[0] = left;
  nodes_[index].child[1] = right;
  nodes_[index].triangles = nodes_[left].triangles + nodes_[right].triangles;
  return index;
}

// Every point p of the box has a double-precision dot product n.p within
// radius of n.centre, up to the rounding of a few terms (a few units in the
// 53rd bit of sum |n_i| |p_i|). Rounding n.p to float keeps it >= d when it
// was >= d (d is a float), and keeps it < d when it was below d by more
// than a unit in the 24th bit. A margin far above both makes the box's
// answer the answer of every point in it; a box with a non-finite corner
// never passes, since its comparisons are false.
PackedTriangles::Box PackedTriangles::makeBox(const float lo[3], const float hi[3]) {
  Box b;
  for (int a = 0; a < 3; ++a) {
    b.centre[a] = (double(lo[a]) + double(hi[a])) / 2;
    b.half[a] = (double(hi[a]) - double(lo[a])) / 2;
    b.reach[a] = std::max(std::fabs(double(lo[a])), std::fabs(double(hi[a])));
  }
  return b;
}

// Built for wide vector units too; the arithmetic is identical on each.
// Only with gcc: clang 14 makes no symbol for an out-of-line member with
// clones, and the calls from other files then fail to link (the fuzz build).
#if defined(__GNUC__) && !defined(__clang__)
#define BSPMAZE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define BSPMAZE_VECTOR_CLONES
#endif
BSPMAZE_VECTOR_CLONES
void PackedTriangles::countTriangles(const PlaneValues& p, size_t begin, size_t end,
                                     SideCounts& counts) const {
  const float *x0 = c_[0].data(), *y0 = c_[1].data(), *z0 = c_[2].data();
  const float *x1 = c_[3].data(), *y1 = c_[4].data(), *z1 = c_[5].data();
  const float *x2 = c_[6].data(), *y2 = c_[7].data(), *z2 = c_[8].data();
  const double nx = p.nx, ny = p.ny, nz = p.nz;
  const float d = p.d;
  int front = 0, back = 0;
  for (size_t i = begin; i < end; ++i) {
    const int n = inFrontHalfSpace(x0[i], y0[i], z0[i], nx, ny, nz, d) +
                  inFrontHalfSpace(x1[i], y1[i], z1[i], nx, ny, nz, d) +
                  inFrontHalfSpace(x2[i], y2[i], z2[i], nx, ny, nz, d);
    front += n == 3;
    back += n == 0;
  }
  counts.front += front;
  counts.back += back;
  counts.spanning += static_cast<int>(end - begin) - front - back;
}
