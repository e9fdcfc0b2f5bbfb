#include "explore/ray_triangles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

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
// always candidates.
//
// Before the quick test, whole blocks are passed over by their boxes. The
// exact test's hit o + t d lies in the triangle's plane within the
// triangle, up to its rounding, as long as the ray is not nearly parallel
// to the triangle's plane and the triangle is no sliver: with
// c = |d . n| sin(angle at the first corner) (n the unit normal) at
// least 2^-16, a unit direction and an origin within 2^16 leaf sizes, the determinant's
// relative error stays below 2^-30 and the hit's place is off by less than
// some 2^-14 of the leaf. So a block whose triangles all meet that bound
// (a cone about an axis holds their normals, up to sign, and the least of
// their sines is kept) and whose box, widened by 2^-8 of the leaf, the ray
// misses, or meets only behind its origin or beyond the best (made a
// little larger), holds no triangle the exact test would take nearer, and
// is left out; any other block goes to the quick test. The triangles are
// packed by the axis nearest their normal, slivers and unjudged ones last,
// and then in the order of their centres along a Z-order curve, so that
// blocks are compact and of one orientation; the candidates are handed
// back in the list's order. A ray whose origin lies
// more than 2^40 leaf sizes away, or whose direction has a component
// above 1, makes every triangle a candidate.

namespace {

constexpr double U24 = 0x1p-24;
constexpr double ROUND_UP = 1 + 0x1p-20;  // rounding to float then stays above
constexpr double BOX_WIDENING = 0x1p-8;  // of the leaf, around each block's corners
constexpr double BOX_REACH = 0x1p16;    // farthest origin, in leaf sizes, for which boxes are used
constexpr double LEAST_C = 0x1p-16;     // |d . n| sin(angle) of every triangle of a block passed over
constexpr double SLIVER = 0x1p-10;      // sine of a sliver's angle

// Ten bits of x, spread to every third bit.
uint32_t spread(uint32_t x) {
  x &= 0x3ff;
  x = (x | (x << 16)) & 0x030000ff;
  x = (x | (x << 8)) & 0x0300f00f;
  x = (x | (x << 4)) & 0x030c30c3;
  x = (x | (x << 2)) & 0x09249249;
  return x;
}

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

  // Each triangle's unit normal and the sine of its angle at the first
  // corner (zero for one the quick test cannot judge).
  struct Shape {
    double normal[3] = {0, 0, 0};
    double sine = 0;
  };
  std::vector<Shape> shapes(count_);
  for (size_t t = 0; t < count_; ++t) {
    if (!usable[t]) continue;
    const SbVec3f &a = *list[3 * t], &b = *list[3 * t + 1], &c = *list[3 * t + 2];
    const Vec3d e1(double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]);
    const Vec3d e2(double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]);
    const Vec3d n = e1.cross(e2);
    const double area = std::sqrt(n.dot(n)), l1 = std::sqrt(e1.dot(e1)), l2 = std::sqrt(e2.dot(e2));
    if (!(area > 0) || !(l1 > 0) || !(l2 > 0)) continue;
    shapes[t].normal[0] = n.x / area, shapes[t].normal[1] = n.y / area, shapes[t].normal[2] = n.z / area;
    shapes[t].sine = area / (l1 * l2);
  }
  // The packing's order: by the axis nearest the normal (slivers and
  // unjudged triangles last), then by the centres' places along a Z-order
  // curve through the leaf's box.
  std::vector<std::pair<uint64_t, uint32_t>> keyed(count_);
  for (size_t t = 0; t < count_; ++t) {
    uint64_t group = 3;
    uint32_t place = 0;
    if (usable[t] && shapes[t].sine >= SLIVER) {
      const double* n = shapes[t].normal;
      group = std::fabs(n[0]) >= std::fabs(n[1]) && std::fabs(n[0]) >= std::fabs(n[2]) ? 0
              : std::fabs(n[1]) >= std::fabs(n[2])                                      ? 1
                                                                                        : 2;
      for (int k = 0; k < 3; ++k) {
        const double mid = ((double((*list[3 * t])[k]) + (*list[3 * t + 1])[k] + (*list[3 * t + 2])[k]) / 3 -
                            centre_[k]) * scale;
        const double cell = std::clamp((mid / (radius_ > 0 ? radius_ : 1) + 1) * 512, 0.0, 1023.0);
        place |= spread(static_cast<uint32_t>(cell)) << k;
      }
    }
    keyed[t] = {group << 32 | place, static_cast<uint32_t>(t)};
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  order_.resize(count_);
  for (size_t p = 0; p < count_; ++p) order_[p] = keyed[p].second;

  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  data_.assign(blocks * BLOCK_FLOATS, 0.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bounds_.assign(blocks, BlockBound{});
  for (size_t bl = 0; bl < blocks; ++bl) {
    BlockBound& box = bounds_[bl];
    for (int k = 0; k < 3; ++k) box.lo[k] = inf, box.hi[k] = -inf;
    bool judged = true;
    double axis[3] = {0, 0, 0};
    const size_t end = std::min(count_, (bl + 1) * BLOCK);
    for (size_t p = bl * BLOCK; p < end; ++p) {
      const size_t t = order_[p];
      float* q = data_.data() + bl * BLOCK_FLOATS + p % BLOCK;
      auto set = [&](Quantity what, double value) { q[what * BLOCK] = static_cast<float>(value); };
      if (!usable[t]) {
        q[AX * BLOCK] = nan;
        judged = false;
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
        for (const SbVec3f* corner : {&a, &b, &c}) {
          const double x = (double((*corner)[k]) - centre_[k]) * scale;
          box.lo[k] = std::min(box.lo[k], static_cast<float>(x - BOX_WIDENING));
          box.hi[k] = std::max(box.hi[k], static_cast<float>(x + BOX_WIDENING));
        }
      }
      if (!(longest >= 0x1p-20)) {
        q[AX * BLOCK] = nan;
        judged = false;
        continue;
      }
      const Shape& shape = shapes[t];
      if (!(shape.sine >= SLIVER)) judged = false;
      // The normals summed with the sign that agrees with the first.
      const double along = shape.normal[0] * axis[0] + shape.normal[1] * axis[1] + shape.normal[2] * axis[2];
      for (int k = 0; k < 3; ++k) axis[k] += (along < 0 ? -1 : 1) * shape.normal[k];
    }
    if (judged) setCone(box, bl * BLOCK, end, axis, shapes);
  }
  // Groups of blocks, each bound by its blocks' boxes and a cone over
  // their triangles.
  groups_.assign((blocks + GROUP - 1) / GROUP, BlockBound{});
  for (size_t g = 0; g < groups_.size(); ++g) {
    BlockBound& group = groups_[g];
    for (int k = 0; k < 3; ++k) group.lo[k] = inf, group.hi[k] = -inf;
    bool judged = true;
    double axis[3] = {0, 0, 0};
    for (size_t bl = g * GROUP; bl < std::min(blocks, (g + 1) * GROUP); ++bl) {
      const BlockBound& box = bounds_[bl];
      for (int k = 0; k < 3; ++k)
        group.lo[k] = std::min(group.lo[k], box.lo[k]), group.hi[k] = std::max(group.hi[k], box.hi[k]);
      judged = judged && (box.axis[0] != 0 || box.axis[1] != 0 || box.axis[2] != 0);
      const double along = box.axis[0] * axis[0] + box.axis[1] * axis[1] + box.axis[2] * axis[2];
      for (int k = 0; k < 3; ++k) axis[k] += (along < 0 ? -1 : 1) * box.axis[k];
    }
    if (judged) setCone(group, g * GROUP * BLOCK, std::min(count_, (g + 1) * GROUP * BLOCK), axis, shapes);
  }
}

template <class Shapes>
void RayTriangles::setCone(BlockBound& box, size_t first, size_t end, const double axis[3],
                           const Shapes& shapes) const {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (!(length > 0)) return;  // no cone: never passed over
  for (int k = 0; k < 3; ++k) box.axis[k] = static_cast<float>(axis[k] / length);
  const double stored = std::sqrt(double(box.axis[0]) * box.axis[0] + double(box.axis[1]) * box.axis[1] +
                                  double(box.axis[2]) * box.axis[2]);
  double leastCos = 1, leastSine = 1;
  for (size_t p = first; p < end; ++p) {
    const auto& shape = shapes[order_[p]];
    const double cosine = std::fabs(shape.normal[0] * box.axis[0] + shape.normal[1] * box.axis[1] +
                                    shape.normal[2] * box.axis[2]) / stored;
    leastCos = std::min(leastCos, cosine);
    leastSine = std::min(leastSine, shape.sine);
  }
  // Rounded towards the safe side, with room for the rounding above.
  leastCos = std::clamp(leastCos - 0x1p-30, 0.0, 1.0);
  box.cosCone = static_cast<float>(leastCos * (1 - 0x1p-20));
  box.sinCone = static_cast<float>(std::min(1.0, std::sqrt(1 - leastCos * leastCos) * (1 + 0x1p-20) + 0x1p-30));
  box.leastSine = static_cast<float>(leastSine * (1 - 0x1p-20));
}

bool RayTriangles::mayMeet(const BlockBound& box, const Ray& r) const {
  // Every normal n within the cone: |d . n| >= |d . axis| cos - sin (d and
  // axis unit vectors, the axis's rounding inside the cone's slack).
  const double along = std::fabs(r.d[0] * box.axis[0] + r.d[1] * box.axis[1] + r.d[2] * box.axis[2]);
  if ((along * box.cosCone - box.sinCone) * box.leastSine < LEAST_C) return true;
  double near = -std::numeric_limits<double>::infinity(), far = r.best;
  for (int k = 0; k < 3; ++k) {
    const double lo = box.lo[k], hi = box.hi[k];
    if (r.d[k] == 0) {
      if (r.o[k] < lo || r.o[k] > hi) return false;
      continue;
    }
    double t0 = (lo - r.o[k]) * r.inv[k], t1 = (hi - r.o[k]) * r.inv[k];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
  }
  return near <= far && far >= -0x1p-30;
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
  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  thread_local std::vector<uint32_t> listed;
  if (listed.size() < blocks) listed.resize(blocks);
  size_t n = 0;
  // The bounds hold for a unit direction (a longer one may lie nearer to
  // a cone's triangles' planes than the cone's test says).
  const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (reach <= BOX_REACH && std::fabs(length2 - 1) <= 0x1p-20) {
    Ray r;
    for (int k = 0; k < 3; ++k) r.o[k] = (o[k] - centre_[k]) * scale, r.d[k] = d[k], r.inv[k] = 1 / d[k];
    r.best = best == std::numeric_limits<double>::infinity() ? best : best * scale * (1 + 0x1p-16) + 0x1p-30;
    for (size_t g = 0; g < groups_.size(); ++g) {
      if (!mayMeet(groups_[g], r)) continue;
      for (size_t b = g * GROUP; b < std::min(blocks, (g + 1) * GROUP); ++b)
        if (mayMeet(bounds_[b], r)) listed[n++] = static_cast<uint32_t>(b);
    }
  } else {
    for (size_t b = 0; b < blocks; ++b) listed[n++] = static_cast<uint32_t>(b);
  }
  const size_t count = filter(f, listed.data(), n, out);
  // Back to the list's ordinals, in the list's order.
  for (size_t k = 0; k < count; ++k) out[k] = order_[out[k]];
  std::sort(out, out + count);
  return count;
}
