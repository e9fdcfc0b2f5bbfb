#include "explore/ray_triangles.h"

#include <algorithm>
#include <cmath>
#include <limits>

// What the quick test may drop, and why.
//
// The exact test (hitTriangle in tree_worth.cpp) works out, in double
// precision from the float corners a, b, c and the ray o + t d,
//   E1 = b - a, E2 = c - a, P = d x E2, det = E1 . P, S = o - a,
//   U = S . P, Q = S x E1, V = d . Q, T = E2 . Q,
// and takes the triangle when det != 0, 0 <= U/det <= 1, V/det >= 0,
// (U + V)/det <= 1 and t = T/det >= 0, and the hit when t is below the best.
// The quick test works out the same quantities in float, from the corners
// relative to a centre near the leaf's triangles and in units of a power
// of two (so that every quantity has the range of a leaf of size 1, and
// the scaling itself rounds nothing), and drops a triangle only when a
// condition fails by more than the float arithmetic can be off.
//
// In those units every packed corner lies within R <= 1 of the centre
// (per coordinate), the ray's origin within R_o; let M = R_o + R, so
// |S_i| <= M, and let s be the largest |E1_i|, |E2_i| of the triangle (so
// s <= 2R <= 2M); |d_i| <= 1. With u = 2^-24 and each operation rounding
// once (a fused multiply-add rounds once for two), the float values are
// off from the exact ones by at most, to first order:
//   d, E1, E2: u each (rounded from double); S: 3uM (origin, corner and
//   difference rounded); P: 8us; det: 48us^2; U: 60uMs; Q: 14uMs;
//   V: 66uMs; T: 66uMs^2; det - U: 54us^2 + 66uMs <= 174uMs;
//   det - U - V: <= 264uMs.
// The margins are about twice that: 512uMs for U, V and their
// differences from det, 512uMs^2 for T, 128us^2 for det, which also covers
// the second-order terms, a margin's own rounding, and the double
// arithmetic of the exact test (2^29 times finer). So when |det| exceeds
// its margin its sign is the exact test's, and a condition failing by more
// than its margin fails there too; the distance is compared with the best
// made 2^-16 larger, which covers the rounding of that comparison.
//
// The test takes s as the largest |E1_i|, |E2_i| of the float edges, at
// most a unit in the last place below the exact one, which the margins'
// slack covers. Triangles whose corners are not all usable, or whose edges
// are all shorter than 2^-20 of the leaf (where the margins would come
// near the float range's lower end), get a NaN corner: every quantity
// worked out from it is NaN, every comparison fails, and so they are
// always candidates. A ray whose origin lies
// more than 2^40 leaf sizes away, or whose direction has a component
// above 1, makes every triangle a candidate.

namespace {

constexpr double U24 = 0x1p-24;
constexpr double ROUND_UP = 1 + 0x1p-20;  // rounding to float then stays above

float upToFloat(double x) { return static_cast<float>(x * ROUND_UP); }

}  // namespace

RayTriangles::RayTriangles(const TriangleList& list) : count_(list.size() / 3) {
  std::vector<char> usable(count_);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool any = false;
  for (size_t t = 0; t < count_; ++t) {
    const SbVec3f* const* c = &list[3 * t];
    usable[t] = isUsablePoint(*c[0]) && isUsablePoint(*c[1]) && isUsablePoint(*c[2]);
    if (!usable[t]) continue;
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) {
        const double x = (*c[v])[k];
        lo[k] = any ? std::min(lo[k], x) : x;
        hi[k] = any ? std::max(hi[k], x) : x;
      }
    any = true;
  }
  // The centre is a float point, so that corner - centre is exact in double.
  for (int k = 0; k < 3; ++k) centre_[k] = static_cast<float>((lo[k] + hi[k]) / 2);
  double radius = 0;
  for (int k = 0; k < 3; ++k)
    radius = std::max({radius, hi[k] - centre_[k], centre_[k] - lo[k]});
  int exponent = 0;
  if (radius > 0) std::frexp(radius, &exponent);  // radius = m 2^exponent, 0.5 <= m < 1
  shift_ = exponent;
  const double scale = std::ldexp(1.0, -shift_);
  radius_ = radius * scale * ROUND_UP;

  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  data_.assign(blocks * BLOCK_FLOATS, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (size_t t = 0; t < count_; ++t) {
    float* q = data_.data() + (t / BLOCK) * BLOCK_FLOATS + t % BLOCK;
    auto set = [&](Quantity what, double value) { q[what * BLOCK] = static_cast<float>(value); };
    if (!usable[t]) {
      q[AX * BLOCK] = nan;
      continue;
    }
    const SbVec3f &a = *list[3 * t], &b = *list[3 * t + 1], &c = *list[3 * t + 2];
    double longest = 0;
    for (int k = 0; k < 3; ++k) {
      const double e1 = (double(b[k]) - a[k]) * scale, e2 = (double(c[k]) - a[k]) * scale;
      set(Quantity(AX + k), (double(a[k]) - centre_[k]) * scale);
      set(Quantity(E1X + k), e1);
      set(Quantity(E2X + k), e2);
      longest = std::max({longest, std::fabs(e1), std::fabs(e2)});
    }
    if (!(longest >= 0x1p-20)) q[AX * BLOCK] = nan;
  }
}

size_t RayTriangles::candidates(const Vec3d& origin, const Vec3d& direction, double best, uint32_t* out) const {
  const double scale = std::ldexp(1.0, -shift_);
  Frame f;
  double reach = 0;
  const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  bool usable = true;
  for (int k = 0; k < 3; ++k) {
    const double x = (o[k] - centre_[k]) * scale;
    reach = std::max(reach, std::fabs(x));
    f.o[k] = static_cast<float>(x);
    f.d[k] = static_cast<float>(d[k]);
    usable = usable && std::fabs(d[k]) <= 1;
  }
  const double m = (reach + radius_) * ROUND_UP;
  if (!usable || !(m <= 0x1p40)) {
    for (size_t t = 0; t < count_; ++t) out[t] = static_cast<uint32_t>(t);
    return count_;
  }
  f.kMargin = upToFloat(512 * U24 * m);
  f.kDet = static_cast<float>(128 * U24);
  f.best = best == std::numeric_limits<double>::infinity() ? std::numeric_limits<float>::infinity()
                                                           : upToFloat(best * scale * (1 + 0x1p-16));
  return filter(f, out);
}
