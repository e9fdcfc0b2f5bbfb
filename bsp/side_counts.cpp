#include "bsp/side_counts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

// The packing sorts items: the triangles, by their centres.
struct PackedTriangles::Item {
  float centre[3];  // non-finite as 0 (the split only has to be good)
  uint32_t index;   // triangle position in the list
};

// What the packing works on until it is finished.
struct PackedTriangles::Packing {
  Packing(const TriangleList& l, bool s) : list(l), sort(s) {}
  const TriangleList& list;
  std::vector<Item> items;  // block order once packed
  bool sort;                // split at the median (else keep storage order)
  // With helpers: tasks not yet done, and what the last one calls once the
  // packing is finished.
  std::atomic<int> tasks{0};
  std::function<void(const PackedTriangles&)> whenPacked;
};

namespace {

// Splits items[begin, end) at a multiple of BLOCK near its middle, so that
// every block but the last of a range is full; returns the split point.
// With `sort` the items are first put in order at that point along the
// axis where their centres spread widest (a median split).
template <class Item>
size_t splitRange(std::vector<Item>& items, size_t begin, size_t end, size_t block, bool sort) {
  const size_t blocks = (end - begin + block - 1) / block;
  const size_t mid = begin + (blocks + 1) / 2 * block;
  if (!sort) return mid;
  // The spread of a few hundred centres spaced evenly through the range
  // (in no particular order there) picks the axis as well as all of them.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  const size_t step = std::max<size_t>(1, (end - begin) / 256);
  for (size_t k = begin; k < end; k += step)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], items[k].centre[a]);
      hi[a] = std::max(hi[a], items[k].centre[a]);
    }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
  std::nth_element(items.begin() + static_cast<long>(begin), items.begin() + static_cast<long>(mid),
                   items.begin() + static_cast<long>(end), [axis](const Item& x, const Item& y) {
                     return x.centre[axis] < y.centre[axis] ||
                            (x.centre[axis] == y.centre[axis] && x.index < y.index);
                   });
  return mid;
}

// Grows lo/hi by another box; NaN anywhere makes the axis NaN.
void mergeBox(float lo[3], float hi[3], const float l[3], const float h[3]) {
  for (int a = 0; a < 3; ++a) {
    if (std::isnan(lo[a]) || std::isnan(l[a])) {
      lo[a] = hi[a] = NAN;
    } else {
      lo[a] = std::min(lo[a], l[a]);
      hi[a] = std::max(hi[a], h[a]);
    }
  }
}

// The smallest float at least x.
float roundUp(double x) {
  const float f = static_cast<float>(x);
  return double(f) < x ? std::nextafter(f, INFINITY) : f;
}

// Ranges of more triangles than this are split on a task of their own
// when the packing has helpers.
constexpr size_t TASK_TRIANGLES = 1024;

}  // namespace

PackedTriangles::PackedTriangles(const TriangleList& list, Layout layout) : count_(list.size() / 3) {
  start(list, layout == Layout::Compact, nullptr);
  finish();
}

PackedTriangles::PackedTriangles(const TriangleList& list, WorkerPool::Group& helpers,
                                 std::function<void(const PackedTriangles&)> whenPacked)
    : count_(list.size() / 3) {
  packing_ = std::make_unique<Packing>(list, true);
  packing_->whenPacked = std::move(whenPacked);
  packing_->tasks = 1;
  helpers.run([this, &helpers] {
    start(packing_->list, /*sort=*/true, &helpers);
    taskDone();
  });
}

// Ends a helper task; the last one finishes the packing and calls the
// caller's `whenPacked`, if any.
void PackedTriangles::taskDone() {
  if (packing_->tasks.fetch_sub(1) != 1 || !packing_->whenPacked) return;
  const std::function<void(const PackedTriangles&)> whenPacked = std::move(packing_->whenPacked);
  finish();
  whenPacked(*this);
}

PackedTriangles::~PackedTriangles() = default;

// Makes the items and storage, then packs the blocks, on the helpers'
// threads if there are any.
void PackedTriangles::start(const TriangleList& list, bool sort, WorkerPool::Group* helpers) {
  if (!packing_) packing_ = std::make_unique<Packing>(list, sort);
  packing_->items.resize(count_);
  for (size_t t = 0; t < count_; ++t) {
    Item& item = packing_->items[t];
    item.index = static_cast<uint32_t>(t);
    for (int a = 0; a < 3 && sort; ++a) {
      const float c = ((*list[3 * t])[a] + (*list[3 * t + 1])[a] + (*list[3 * t + 2])[a]) / 3.0f;
      item.centre[a] = std::isfinite(c) ? c : 0.0f;
    }
  }
  // Blocks start at multiples of BLOCK in the items, so each range knows
  // where its blocks go before any other range is packed.
  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  // Left uninitialised: each block writes all its slots.
  coords_.reset(new float[blocks * BLOCK_FLOATS]);
  blockSize_.resize(blocks);
  bounds_.resize(6 * blocks);
  makeBlocks(0, count_, helpers);
}

// Packs items[begin, end) into blocks of at most BLOCK nearby triangles
// (or consecutive ones, without sorting), by halving the range again and
// again; with helpers, large halves become tasks of their own.
void PackedTriangles::makeBlocks(size_t begin, size_t end, WorkerPool::Group* helpers) {
  while (end - begin > BLOCK) {
    const size_t mid = splitRange(packing_->items, begin, end, BLOCK, packing_->sort);
    if (helpers && mid - begin > TASK_TRIANGLES) {
      ++packing_->tasks;
      helpers->run([this, begin, mid, helpers] {
        makeBlocks(begin, mid, helpers);
        taskDone();
      });
    } else {
      makeBlocks(begin, mid, nullptr);
    }
    begin = mid;
  }
  if (end > begin) packBlock(begin, end);
}

// Stores the coordinates of triangles items[begin, end) (at most BLOCK)
// as block begin / BLOCK, with its bounds. NaN fails every comparison and
// would vanish from a box, so a box that holds one is made NaN (and then
// never decides anything).
void PackedTriangles::packBlock(size_t begin, size_t end) {
  const size_t block = begin / BLOCK;
  float* const base = coords_.get() + block * BLOCK_FLOATS;
  float* const lo = &bounds_[6 * block];
  float* const hi = lo + 3;
  bool nan[3] = {false, false, false};
  for (int a = 0; a < 3; ++a) lo[a] = INFINITY, hi[a] = -INFINITY;
  for (size_t k = begin; k < end; ++k) {
    const size_t t = packing_->items[k].index;
    for (int v = 0; v < 3; ++v) {
      const SbVec3f& p = *packing_->list[3 * t + v];
      for (int a = 0; a < 3; ++a) {
        base[static_cast<size_t>(3 * v + a) * BLOCK + (k - begin)] = p[a];
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
        nan[a] |= p[a] != p[a];
      }
    }
  }
  // Slots past the block's end hold zeros: counting reads the whole block
  // and masks them out, and they must not be NaN or signalling garbage.
  for (size_t q = 0; q < 9; ++q)
    std::fill(base + q * BLOCK + (end - begin), base + (q + 1) * BLOCK, 0.0f);
  for (int a = 0; a < 3; ++a)
    if (nan[a]) lo[a] = hi[a] = NAN;
  blockSize_[block] = static_cast<int32_t>(end - begin);
}

// Builds the hierarchy over the blocks. They lie in the order of the
// splits that made them, so halving their sequence again and again gives
// the hierarchy of those splits.
void PackedTriangles::finish() {
  if (!packing_) return;  // finished already
  packing_.reset();
  if (count_ == 0) return;
  nodes_.reserve(blockSize_.size() / (WIDTH - 2) + 1);
  float lo[3], hi[3];
  buildNode(0, blockSize_.size(), lo, hi);
}

// Makes the node over blocks [begin, end) (more than one, or all of them)
// and its subtree; returns its index and the bounds of all its triangles
// in lo/hi. The range is split in halves, the largest part first, until
// there are WIDTH parts or every part is one block; parts of more than one
// block become nodes of their own.
int PackedTriangles::buildNode(size_t begin, size_t end, float lo[3], float hi[3]) {
  std::vector<std::pair<size_t, size_t>> parts{{begin, end}};
  while (parts.size() < static_cast<size_t>(WIDTH)) {
    auto largest = std::max_element(parts.begin(), parts.end(), [](const auto& x, const auto& y) {
      return x.second - x.first < y.second - y.first;
    });
    if (largest->second - largest->first <= 1) break;
    const size_t mid = largest->first + (largest->second - largest->first + 1) / 2;
    const size_t partEnd = largest->second;
    largest->second = mid;
    parts.emplace_back(mid, partEnd);
  }
  std::sort(parts.begin(), parts.end());

  const int index = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  Node node;
  for (int a = 0; a < 3; ++a) {
    lo[a] = INFINITY, hi[a] = -INFINITY;
    for (int k = 0; k < WIDTH; ++k) node.centre[a][k] = node.half[a][k] = node.reach[a][k] = NAN;
  }
  for (int k = 0; k < WIDTH; ++k) node.child[k] = -1, node.triangles[k] = 0;
  node.children = static_cast<int32_t>(parts.size());
  node.nodeChildren = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto [b, e] = parts[k];
    float l[3], h[3];
    if (e - b == 1) {
      node.child[k] = -1 - static_cast<int32_t>(b);
      node.triangles[k] = blockSize_[b];
      std::copy(&bounds_[6 * b], &bounds_[6 * b + 3], l);
      std::copy(&bounds_[6 * b + 3], &bounds_[6 * b + 6], h);
    } else {
      node.child[k] = buildNode(b, e, l, h);
      node.nodeChildren |= 1u << k;
      const Node& made = nodes_[static_cast<size_t>(node.child[k])];
      for (int c = 0; c < made.children; ++c) node.triangles[k] += made.triangles[c];
    }
    for (int a = 0; a < 3; ++a) {
      const double centre = (double(l[a]) + double(h[a])) / 2;
      node.centre[a][k] = static_cast<float>(centre);
      const double c = node.centre[a][k];
      node.half[a][k] = roundUp(std::max(double(h[a]) - c, c - double(l[a])));
      node.reach[a][k] = std::max(std::fabs(l[a]), std::fabs(h[a]));
    }
    mergeBox(lo, hi, l, h);
  }
  nodes_[static_cast<size_t>(index)] = node;
  return index;
}

PackedTriangles::BoxPlane::BoxPlane(const PlaneValues& p)
    : n{p.nx, p.ny, p.nz},
      d(p.d),
      absN{std::fabs(p.nx), std::fabs(p.ny), std::fabs(p.nz)},
      absD(std::fabs(p.d)) {}

// Built for wide vector units too; the arithmetic is identical on each.
// Only with gcc: clang 14 makes no symbol for an out-of-line member with
// clones, and the calls from other files then fail to link (the fuzz build).
#if defined(__GNUC__) && !defined(__clang__)
#define BSPMAZE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BSPMAZE_VECTOR_CLONES
#endif

// On processors with AVX-512 the two hot tests below run as hand-written
// vector code: one mask register per comparison, counts by popcount, and
// fused multiply-adds (they round less than separate products and sums, so
// the margins below cover them as well). Elsewhere the portable loops run.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BSPMAZE_AVX512 1
#include <immintrin.h>
#define BSPMAZE_AVX512_TARGET __attribute__((target("avx512f,avx512vl,fma,popcnt")))
#define BSPMAZE_AVX512_INLINE BSPMAZE_AVX512_TARGET inline
namespace {
bool cpuHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}
bool haveAvx512 = cpuHasAvx512();
}  // namespace
#endif

void PackedTriangles::usePortableCode(bool portable) {
#ifdef BSPMAZE_AVX512
  haveAvx512 = !portable && cpuHasAvx512();
#else
  (void)portable;
#endif
}

// The exact test rounds the double dot product n.p to float and compares
// it with the float d: a point is in front when n.p >= d, and behind when
// n.p < d by more than a unit in the 24th bit of |d|; the double product
// itself is off by a few units in the 53rd bit of sum |n_i| |p_i|. This
// test works in float: its own rounding moves mid, radius and reach by a
// few units in the 24th bit of reach = sum |n_i| max|p_i| + |d|. A margin
// of reach / 2^18 (and a little more for values near underflow) covers all
// of it many times over, so a box decided here is decided for every point
// in it. Sums that overflow make the margin infinite and decide nothing.
// The same margin without the radius, `tolerance`, serves single points of
// the box.
namespace {

#ifdef BSPMAZE_AVX512
BSPMAZE_AVX512_INLINE
int sum8(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return _mm_cvtsi128_si32(s);
}
#endif

}  // namespace

#ifdef BSPMAZE_AVX512
// Appends the children picked by `which` to `queue`, which has room for
// WIDTH more; returns how many. (Compressed in a register and stored
// whole: the compressing store to memory is slow on some processors.)
BSPMAZE_AVX512_INLINE
size_t PackedTriangles::enqueueAvx512(const Node& node, uint32_t which, int32_t* queue) {
  const __m256i children = _mm256_load_si256(reinterpret_cast<const __m256i*>(node.child));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(queue),
                      _mm256_maskz_compress_epi32(static_cast<__mmask8>(which), children));
  return static_cast<size_t>(__builtin_popcount(which));
}

BSPMAZE_AVX512_INLINE
void PackedTriangles::childSidesAvx512(const Node& node, const BoxPlane& p, ChildSides& out) {
  static_assert(WIDTH == 8, "one 256-bit register per quantity");
  const __m256 n0 = _mm256_set1_ps(p.n[0]), n1 = _mm256_set1_ps(p.n[1]), n2 = _mm256_set1_ps(p.n[2]);
  const __m256 a0 = _mm256_set1_ps(p.absN[0]), a1 = _mm256_set1_ps(p.absN[1]),
               a2 = _mm256_set1_ps(p.absN[2]);
  const __m256 mid = _mm256_fmadd_ps(
      n0, _mm256_load_ps(node.centre[0]),
      _mm256_fmadd_ps(n1, _mm256_load_ps(node.centre[1]),
                      _mm256_fmsub_ps(n2, _mm256_load_ps(node.centre[2]), _mm256_set1_ps(p.d))));
  const __m256 radius = _mm256_fmadd_ps(
      a0, _mm256_load_ps(node.half[0]),
      _mm256_fmadd_ps(a1, _mm256_load_ps(node.half[1]), _mm256_mul_ps(a2, _mm256_load_ps(node.half[2]))));
  const __m256 reach = _mm256_fmadd_ps(
      a0, _mm256_load_ps(node.reach[0]),
      _mm256_fmadd_ps(a1, _mm256_load_ps(node.reach[1]),
                      _mm256_fmadd_ps(a2, _mm256_load_ps(node.reach[2]), _mm256_set1_ps(p.absD))));
  const __m256 tolerance = _mm256_fmadd_ps(reach, _mm256_set1_ps(0x1p-18f), _mm256_set1_ps(0x1p-100f));
  const __m256 margin = _mm256_add_ps(radius, tolerance);
  const __mmask8 isFront = _mm256_cmp_ps_mask(mid, margin, _CMP_GT_OQ);
  const __mmask8 isBack = _mm256_cmp_ps_mask(_mm256_add_ps(mid, margin), _mm256_setzero_ps(), _CMP_LT_OQ);
  const __m256i triangles = _mm256_load_si256(reinterpret_cast<const __m256i*>(node.triangles));
  out.front = sum8(_mm256_maskz_mov_epi32(isFront, triangles));
  out.back = sum8(_mm256_maskz_mov_epi32(isBack, triangles));
  out.straddling = ~uint32_t(isFront | isBack) & ((1u << node.children) - 1);
  _mm256_storeu_ps(out.tolerance, tolerance);
}
#endif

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
  int front, back;
  bool sure;
  if constexpr (Avx512)
    sure = judgeBlockAvx512(p, c, m, tolerance, front, back);
  else
    sure = judgeBlockPortable(p, c, m, tolerance, front, back);
  if (!sure) {
    if constexpr (Avx512)
      countExactAvx512(p, c, m, front, back);
    else
      countExactPortable(p, c, m, front, back);
  }
  counts.front += front;
  counts.back += back;
  counts.spanning += static_cast<int>(m) - front - back;
}

#ifdef BSPMAZE_AVX512
// The library's test (inFrontHalfSpace), eight corners at a time with the
// same operations in the same order: products and sums in double, each
// rounded once, the sum rounded to float, then the float subtraction.
BSPMAZE_AVX512_INLINE
void PackedTriangles::countExactAvx512(const PlaneValues& p, const float* c, size_t m, int& front, int& back) {
  const __m512d nx = _mm512_set1_pd(p.nx), ny = _mm512_set1_pd(p.ny), nz = _mm512_set1_pd(p.nz);
  const __m256 d = _mm256_set1_ps(p.d), zero = _mm256_setzero_ps();
  int inFront = 0, behind = 0;
  for (size_t h = 0; h < m; h += 8) {
    __mmask8 ahead[3];
    for (int v = 0; v < 3; ++v) {
      const float* xyz = c + 3 * v * BLOCK + h;
      const __m512d x = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(xyz));
      const __m512d y = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(xyz + BLOCK));
      const __m512d z = _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(xyz + 2 * BLOCK));
      const __m512d dot = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(x, nx), _mm512_mul_pd(y, ny)),
                                        _mm512_mul_pd(z, nz));
      ahead[v] = _mm256_cmp_ps_mask(_mm256_sub_ps(_mm512_maskz_cvtpd_ps(0xff, dot), d), zero, _CMP_GE_OQ);
    }
    const unsigned valid = m >= h + 8 ? 0xffu : (1u << (m - h)) - 1;
    inFront += __builtin_popcount(ahead[0] & ahead[1] & ahead[2] & valid);
    behind += __builtin_popcount(~(ahead[0] | ahead[1] | ahead[2]) & valid);
  }
  front = inFront;
  back = behind;
}

BSPMAZE_AVX512_INLINE
bool PackedTriangles::judgeBlockAvx512(const PlaneValues& p, const float* c, size_t m, float tol,
                                       int& front, int& back) {
  static_assert(BLOCK == 32, "two 512-bit registers per coordinate");
  const __m512 nx = _mm512_set1_ps(p.nx), ny = _mm512_set1_ps(p.ny), nz = _mm512_set1_ps(p.nz);
  const __m512 d = _mm512_set1_ps(p.d), above = _mm512_set1_ps(tol), below = _mm512_set1_ps(-tol);
  uint32_t inFront = 0, behind = 0, unsure = 0;
  for (size_t h = 0; h < BLOCK; h += 16) {
    __mmask16 f[3], b[3];
    for (int v = 0; v < 3; ++v) {
      const float* xyz = c + 3 * v * BLOCK + h;
      const __m512 value = _mm512_fmadd_ps(
          _mm512_loadu_ps(xyz), nx,
          _mm512_fmadd_ps(_mm512_loadu_ps(xyz + BLOCK), ny,
                          _mm512_fmsub_ps(_mm512_loadu_ps(xyz + 2 * BLOCK), nz, d)));
      f[v] = _mm512_cmp_ps_mask(value, above, _CMP_GT_OQ);
      b[v] = _mm512_cmp_ps_mask(value, below, _CMP_LT_OQ);
    }
    const uint32_t valid = m >= h + 16 ? 0xffffu : m > h ? (1u << (m - h)) - 1 : 0u;
    const uint32_t allFront = f[0] & f[1] & f[2], allBack = b[0] & b[1] & b[2];
    const uint32_t decided = allFront | allBack | ((f[0] | f[1] | f[2]) & (b[0] | b[1] | b[2]));
    inFront += static_cast<uint32_t>(__builtin_popcount(allFront & valid));
    behind += static_cast<uint32_t>(__builtin_popcount(allBack & valid));
    unsure |= ~decided & valid;
  }
  front = static_cast<int>(inFront);
  back = static_cast<int>(behind);
  return unsure == 0;
}
#endif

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
// hold zeros and are masked out, so it has no remainder); the three counts
// share one sum.
inline bool PackedTriangles::judgeBlockPortable(const PlaneValues& p, const float* c, size_t m, float tol,
                                                int& front, int& back) {
  const float *x0 = c, *y0 = c + BLOCK, *z0 = c + 2 * BLOCK;
  const float *x1 = c + 3 * BLOCK, *y1 = c + 4 * BLOCK, *z1 = c + 5 * BLOCK;
  const float *x2 = c + 6 * BLOCK, *y2 = c + 7 * BLOCK, *z2 = c + 8 * BLOCK;
  const float nx = p.nx, ny = p.ny, nz = p.nz, d = p.d;
  uint32_t sums = 0;  // front | back << 10 | unsure << 20
  for (size_t i = 0; i < BLOCK; ++i) {
    const float v0 = x0[i] * nx + y0[i] * ny + z0[i] * nz - d;
    const float v1 = x1[i] * nx + y1[i] * ny + z1[i] * nz - d;
    const float v2 = x2[i] * nx + y2[i] * ny + z2[i] * nz - d;
    const uint32_t f = (v0 > tol) + (v1 > tol) + (v2 > tol);
    const uint32_t b = (v0 < -tol) + (v1 < -tol) + (v2 < -tol);
    const uint32_t unsureHere = f + b < 3 && (f == 0 || b == 0);
    sums += (i < m) * ((f == 3) | (b == 3) << 10 | unsureHere << 20);
  }
  front = static_cast<int>(sums & 1023);
  back = static_cast<int>(sums >> 10 & 1023);
  return (sums >> 20) == 0;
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

BSPMAZE_VECTOR_CLONES
bool PackedTriangles::countWhilePortable(const PlaneValues& plane, SideCounts& counts,
                                         Check check) const {
  return countWhileOn<false>(plane, counts, check);
}

#ifdef BSPMAZE_AVX512
BSPMAZE_AVX512_TARGET __attribute__((flatten))
bool PackedTriangles::countWhileAvx512(const PlaneValues& plane, SideCounts& counts,
                                       Check check) const {
  return countWhileOn<true>(plane, counts, check);
}
#else
bool PackedTriangles::countWhileAvx512(const PlaneValues& plane, SideCounts& counts,
                                       Check check) const {
  return countWhilePortable(plane, counts, check);
}
#endif

bool PackedTriangles::countWhile(const PlaneValues& plane, SideCounts& counts, Check check) const {
#ifdef BSPMAZE_AVX512
  if (haveAvx512) return countWhileAvx512(plane, counts, check);
#endif
  return countWhilePortable(plane, counts, check);
}
