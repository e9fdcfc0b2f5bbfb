#include "bsp/side_counts.h"

PackedTriangles::PackedTriangles(const TriangleList& list) : count_(list.size() / 3) {
  for (auto& c : c_) c.resize(count_);
  for (size_t t = 0; t < count_; ++t)
    for (int v = 0; v < 3; ++v) {
      const SbVec3f& p = *list[3 * t + v];
      c_[3 * v][t] = p[0];
      c_[3 * v + 1][t] = p[1];
      c_[3 * v + 2][t] = p[2];
    }
}

// Built for wide vector units too; the arithmetic is identical on each.
__attribute__((target_clones("avx512f", "avx2", "default")))
void PackedTriangles::countSides(const PlaneValues& p, size_t begin, size_t end,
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

int PackedTriangles::classify(const PlaneValues& p, size_t i) const {
  SideCounts c;
  countSides(p, i, i + 1, c);
  return c.front ? FRONT : c.back ? BACK : SPANNING;
}
