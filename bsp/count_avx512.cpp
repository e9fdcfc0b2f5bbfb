// Counting over a packing with hand-written AVX-512 code, and the choice at
// run time between it and the portable code (count_portable.cpp).
//
// On processors with AVX-512 the box test and the block tests run as
// hand-written vector code: one mask register per comparison, counts by
// popcount, and fused multiply-adds (they round less than separate
// products and sums, so the margins of count_traversal.h cover them as
// well). Each function here carries the vector target attributes itself,
// so the file builds with the project's flags and the vector code is only
// reached on a processor that has it; elsewhere the portable loops run.
#include "bsp/count_traversal.h"
#include "bsp/vector_units.h"

#ifdef BSPMAZE_AVX512
namespace {
bool haveAvx512 = cpuHasAvx512();
}  // namespace
#endif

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
                                       int& front, int& back, int& near) {
  static_assert(BLOCK == 32, "two 512-bit registers per coordinate");
  const __m512 nx = _mm512_set1_ps(p.nx), ny = _mm512_set1_ps(p.ny), nz = _mm512_set1_ps(p.nz);
  const __m512 d = _mm512_set1_ps(p.d), above = _mm512_set1_ps(tol), below = _mm512_set1_ps(-tol);
  uint32_t inFront = 0, behind = 0, unsure = 0, close = 0;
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
    close += static_cast<uint32_t>(__builtin_popcount(~(f[0] | f[1] | f[2] | b[0] | b[1] | b[2]) & valid));
  }
  front = static_cast<int>(inFront);
  back = static_cast<int>(behind);
  near = static_cast<int>(close);
  return unsure == 0;
}
#endif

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

// The AVX-512 code where the processor has it, unless the portable code
// was asked for.
bool PackedTriangles::countWhile(const PlaneValues& plane, SideCounts& counts, Check check) const {
#ifdef BSPMAZE_AVX512
  if (haveAvx512) return countWhileAvx512(plane, counts, check);
#endif
  return countWhilePortable(plane, counts, check);
}

void PackedTriangles::usePortableCode(bool portable) {
#ifdef BSPMAZE_AVX512
  haveAvx512 = !portable && cpuHasAvx512();
#else
  (void)portable;
#endif
}
