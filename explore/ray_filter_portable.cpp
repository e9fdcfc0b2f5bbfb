// The quick ray test over a packing with portable code: a plain loop over
// each block that the compiler vectorises (built once more for AVX2 where
// gcc can), for processors without AVX-512 and for the tests that hold
// both codes to the same hits. The margins are explained in
// ray_triangles.cpp.
#include <algorithm>
#include <cmath>

#include "bsp/vector_units.h"
#include "explore/ray_triangles.h"

namespace {

// Which of a block's triangles may be hit nearer than the frame's best.
inline uint32_t keptInBlock(const RayTriangles::Frame& f, const float* c) {
  using R = RayTriangles;
  const float *ax = c + R::AX * R::BLOCK, *ay = c + R::AY * R::BLOCK, *az = c + R::AZ * R::BLOCK;
  const float *e1x = c + R::E1X * R::BLOCK, *e1y = c + R::E1Y * R::BLOCK, *e1z = c + R::E1Z * R::BLOCK;
  const float *e2x = c + R::E2X * R::BLOCK, *e2y = c + R::E2Y * R::BLOCK, *e2z = c + R::E2Z * R::BLOCK;
  const float dx = f.d[0], dy = f.d[1], dz = f.d[2];
  // (Flags first and bits after, and no branches, so that the loop
  // vectorises.)
  int32_t dropped[R::BLOCK];
  for (size_t i = 0; i < R::BLOCK; ++i) {
    const float sx = f.o[0] - ax[i], sy = f.o[1] - ay[i], sz = f.o[2] - az[i];
    const float px = dy * e2z[i] - dz * e2y[i], py = dz * e2x[i] - dx * e2z[i], pz = dx * e2y[i] - dy * e2x[i];
    const float det = e1x[i] * px + e1y[i] * py + e1z[i] * pz;
    const float u = sx * px + sy * py + sz * pz;
    const float qx = sy * e1z[i] - sz * e1y[i], qy = sz * e1x[i] - sx * e1z[i], qz = sx * e1y[i] - sy * e1x[i];
    const float v = dx * qx + dy * qy + dz * qz;
    const float t = e2x[i] * qx + e2y[i] * qy + e2z[i] * qz;
    const float s = std::max({std::fabs(e1x[i]), std::fabs(e1y[i]), std::fabs(e1z[i]), std::fabs(e2x[i]),
                              std::fabs(e2y[i]), std::fabs(e2z[i])});
    const float detMargin = f.kDet * s * s, margin = f.kMargin * s, tMargin = margin * s;
    // The quantities times the sign of det, which makes them all >= 0 for
    // a hit.
    const float sign = det < 0 ? -1.0f : 1.0f;
    const float absDet = det * sign, us = u * sign, vs = v * sign, ts = t * sign;
    const float restU = absDet - us;
    const int32_t misses = (us < -margin) | (restU < -margin) | (vs < -margin) | (restU - vs < -margin) |
                           (ts < -tMargin) | (ts - tMargin > f.best * (absDet + detMargin));
    dropped[i] = (absDet > detMargin) & misses;
  }
  uint32_t kept = 0;
  for (size_t i = 0; i < R::BLOCK; ++i) kept |= uint32_t(dropped[i] ^ 1) << i;
  return kept;
}

}  // namespace

// Built for wide vector units too; the margins hold on each.

BSPMAZE_VECTOR_CLONES
size_t RayTriangles::portableCandidates(const Frame& f, const uint32_t* blocks, size_t count,
                                        uint32_t* out) const {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t b = blocks[i];
    const size_t m = std::min(BLOCK, count_ - b * BLOCK);
    uint32_t kept = keptInBlock(f, block(b)) & (m == BLOCK ? 0xffffu : (1u << m) - 1);
    for (; kept != 0; kept &= kept - 1) out[n++] = static_cast<uint32_t>(b * BLOCK + __builtin_ctz(kept));
  }
  return n;
}
