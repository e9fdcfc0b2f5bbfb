#include "bsp/side_counts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// A step near n / golden ratio that is coprime to n, so that slot s holding
// triangle (s * step) mod n visits every triangle once, spread out.
size_t scatterStep(size_t n) {
  if (n < 3) return 1;
  size_t step = static_cast<size_t>(double(n) * 0.6180339887) | 1;
  while (std::gcd(step, n) != 1) step += 2;
  return step;
}
}  // namespace

PackedTriangles::PackedTriangles(const TriangleList& list)
    : count_(list.size() / 3) {
  for (auto& c : c_) c.resize(count_);
  boxes_.reserve((count_ + BLOCK - 1) / BLOCK);
  for (size_t t = 0; t < count_; ++t)
    for (int v = 0; v < 3; ++v) {
      const SbVec3f& p = *list[3 * t + v];
      for (int a = 0; a < 3; ++a) c_[3 * v + a][t] = p[a];
    }
  // Block bounds, then span bounds from the blocks'. NaN fails every
  // comparison and would vanish from a box, so a box that holds one is
  // made NaN (and then never decides anything).
  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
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
    boxes_.push_back(makeBox(&lo[3 * b], &hi[3 * b]));
  }
  for (size_t s = 0; s * SPAN < blocks; ++s) {
    float l[3], h[3];
    for (int a = 0; a < 3; ++a) {
      l[a] = lo[3 * s * SPAN + a], h[a] = hi[3 * s * SPAN + a];
      for (size_t b = s * SPAN; b < std::min(blocks, (s + 1) * SPAN); ++b) {
        if (std::isnan(lo[3 * b + a])) l[a] = h[a] = NAN;
        if (lo[3 * b + a] < l[a]) l[a] = lo[3 * b + a];
        if (hi[3 * b + a] > h[a]) h[a] = hi[3 * b + a];
      }
    }
    spanBoxes_.push_back(makeBox(l, h));
  }
  step_ = scatterStep(spanBoxes_.size());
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
__attribute__((target_clones("avx512f", "avx2", "default")))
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

void PackedTriangles::countVisits(const PlaneValues& p, size_t first, size_t last,
                                  SideCounts& counts) const {
  const size_t spans = spanBoxes_.size();
  for (size_t v = first; v < last; ++v) {
    const size_t s = (v * step_) % spans;
    const size_t firstBlock = s * SPAN, endBlock = std::min(boxes_.size(), firstBlock + SPAN);
    const int spanSide = boxSide(spanBoxes_[s], p);
    if (spanSide != 0) {
      const int n = static_cast<int>(std::min(count_, endBlock * BLOCK) - firstBlock * BLOCK);
      (spanSide == FRONT ? counts.front : counts.back) += n;
      continue;
    }
    for (size_t b = firstBlock; b < endBlock; ++b) {
      const size_t begin = b * BLOCK, end = std::min(count_, begin + BLOCK);
      switch (boxSide(boxes_[b], p)) {
        case FRONT: counts.front += static_cast<int>(end - begin); break;
        case BACK: counts.back += static_cast<int>(end - begin); break;
        default: countTriangles(p, begin, end, counts); break;
      }
    }
  }
}
