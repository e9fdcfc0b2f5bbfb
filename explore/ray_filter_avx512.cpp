// The quick ray test over a packing with hand-written AVX-512 code, a
// block of sixteen triangles per pass, and the choice at run time between
// it and the portable code (ray_filter_portable.cpp). The arithmetic is
// the portable code's with fused multiply-adds, which round less; the
// margins (ray_triangles.cpp) cover both. Each function here carries the
// vector target attributes itself, so the file builds with the project's
// flags and the vector code is only reached on a processor that has it.
#include "explore/ray_triangles.h"

#include <algorithm>

#include "bsp/vector_units.h"

#ifdef BSPMAZE_AVX512
namespace {
bool haveAvx512 = cpuHasAvx512();
}  // namespace
#endif

#ifdef BSPMAZE_AVX512
namespace {
// Bitwise operations on floats with AVX-512F alone (the float forms need DQ).
BSPMAZE_AVX512_TARGET inline __m512 xorBits(__m512 a, __m512 b) {
  return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
}
BSPMAZE_AVX512_TARGET inline __m512 andBits(__m512 a, __m512 b) {
  return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
}
BSPMAZE_AVX512_TARGET inline __m512 absolute(__m512 a) {
  return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff)));
}
// (The zero-masked form: gcc 12 warns of the plain one's undefined source.)
BSPMAZE_AVX512_TARGET inline __m512 larger(__m512 a, __m512 b) { return _mm512_maskz_max_ps(0xffff, a, b); }
BSPMAZE_AVX512_TARGET inline __m512 quantity(const float* block, RayTriangles::Quantity q) {
  return _mm512_loadu_ps(block + q * RayTriangles::BLOCK);
}
}  // namespace

BSPMAZE_AVX512_TARGET
size_t RayTriangles::avx512Candidates(const Frame& f, const uint32_t* blocks, size_t count,
                                      uint32_t* out) const {
  static_assert(BLOCK == 16, "one 512-bit register per quantity");
  const __m512 ox = _mm512_set1_ps(f.o[0]), oy = _mm512_set1_ps(f.o[1]), oz = _mm512_set1_ps(f.o[2]);
  const __m512 dx = _mm512_set1_ps(f.d[0]), dy = _mm512_set1_ps(f.d[1]), dz = _mm512_set1_ps(f.d[2]);
  const __m512 best = _mm512_set1_ps(f.best), kMargin = _mm512_set1_ps(f.kMargin), kDet = _mm512_set1_ps(f.kDet);
  const __m512 signBit = _mm512_set1_ps(-0.0f);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t b = blocks[i];
    const float* c = block(b);
    const __m512 e1x = quantity(c, E1X), e1y = quantity(c, E1Y), e1z = quantity(c, E1Z);
    const __m512 e2x = quantity(c, E2X), e2y = quantity(c, E2Y), e2z = quantity(c, E2Z);
    const __m512 sx = _mm512_sub_ps(ox, quantity(c, AX)), sy = _mm512_sub_ps(oy, quantity(c, AY)),
                 sz = _mm512_sub_ps(oz, quantity(c, AZ));
    const __m512 px = _mm512_fmsub_ps(dy, e2z, _mm512_mul_ps(dz, e2y));
    const __m512 py = _mm512_fmsub_ps(dz, e2x, _mm512_mul_ps(dx, e2z));
    const __m512 pz = _mm512_fmsub_ps(dx, e2y, _mm512_mul_ps(dy, e2x));
    const __m512 det = _mm512_fmadd_ps(e1x, px, _mm512_fmadd_ps(e1y, py, _mm512_mul_ps(e1z, pz)));
    const __m512 u = _mm512_fmadd_ps(sx, px, _mm512_fmadd_ps(sy, py, _mm512_mul_ps(sz, pz)));
    const __m512 qx = _mm512_fmsub_ps(sy, e1z, _mm512_mul_ps(sz, e1y));
    const __m512 qy = _mm512_fmsub_ps(sz, e1x, _mm512_mul_ps(sx, e1z));
    const __m512 qz = _mm512_fmsub_ps(sx, e1y, _mm512_mul_ps(sy, e1x));
    const __m512 v = _mm512_fmadd_ps(dx, qx, _mm512_fmadd_ps(dy, qy, _mm512_mul_ps(dz, qz)));
    const __m512 t = _mm512_fmadd_ps(e2x, qx, _mm512_fmadd_ps(e2y, qy, _mm512_mul_ps(e2z, qz)));
    const __m512 s = larger(larger(larger(absolute(e1x), absolute(e1y)), absolute(e1z)),
                            larger(larger(absolute(e2x), absolute(e2y)), absolute(e2z)));
    const __m512 detMargin = _mm512_mul_ps(_mm512_mul_ps(kDet, s), s);
    const __m512 margin = _mm512_mul_ps(kMargin, s), tMargin = _mm512_mul_ps(margin, s);
    const __m512 negMargin = xorBits(margin, signBit), negTMargin = xorBits(tMargin, signBit);
    // The quantities times the sign of det.
    const __m512 sign = andBits(det, signBit);
    const __m512 absDet = xorBits(det, sign), us = xorBits(u, sign), vs = xorBits(v, sign),
                 ts = xorBits(t, sign);
    const __m512 restU = _mm512_sub_ps(absDet, us);
    const __mmask16 misses =
        _mm512_cmp_ps_mask(us, negMargin, _CMP_LT_OQ) | _mm512_cmp_ps_mask(restU, negMargin, _CMP_LT_OQ) |
        _mm512_cmp_ps_mask(vs, negMargin, _CMP_LT_OQ) |
        _mm512_cmp_ps_mask(_mm512_sub_ps(restU, vs), negMargin, _CMP_LT_OQ) |
        _mm512_cmp_ps_mask(ts, negTMargin, _CMP_LT_OQ) |
        _mm512_cmp_ps_mask(_mm512_sub_ps(ts, tMargin), _mm512_mul_ps(best, _mm512_add_ps(absDet, detMargin)),
                           _CMP_GT_OQ);
    const __mmask16 dropped = _mm512_cmp_ps_mask(absDet, detMargin, _CMP_GT_OQ) & misses;
    const size_t m = std::min(BLOCK, count_ - b * BLOCK);
    const __mmask16 kept = static_cast<__mmask16>(~dropped & (m == BLOCK ? 0xffffu : (1u << m) - 1));
    // Compressed in a register and stored whole (room for BLOCK more).
    const __m512i ordinals = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(b * BLOCK)));
    _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi32(kept, ordinals));
    n += static_cast<size_t>(__builtin_popcount(kept));
  }
  return n;
}
#else
size_t RayTriangles::avx512Candidates(const Frame& f, const uint32_t* blocks, size_t count,
                                      uint32_t* out) const { return portableCandidates(f, out); }
#endif

size_t RayTriangles::filter(const Frame& f, const uint32_t* blocks, size_t count, uint32_t* out) const {
#ifdef BSPMAZE_AVX512
  if (haveAvx512) return avx512Candidates(f, blocks, count, out);
#endif
  return portableCandidates(f, blocks, count, out);
}

void RayTriangles::usePortableCode(bool portable) {
#ifdef BSPMAZE_AVX512
  haveAvx512 = !portable && cpuHasAvx512();
#else
  (void)portable;
#endif
}
