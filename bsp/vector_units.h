// The vector code a processor can run, for the files that carry a
// hand-written AVX-512 path beside portable code. The AVX-512 functions
// carry their target attributes themselves, so those files build with the
// project's flags, and are reached only where cpuHasAvx512() says so.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BSPMAZE_AVX512 1
#include <immintrin.h>
#define BSPMAZE_AVX512_TARGET __attribute__((target("avx512f,avx512vl,fma,popcnt")))
#define BSPMAZE_AVX512_INLINE BSPMAZE_AVX512_TARGET inline

inline bool cpuHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}
#endif

// The portable code, built for wide vector units too (AVX2 and the
// default, chosen when the program loads). Only with gcc: clang 14 makes no
// symbol for an out-of-line member with clones, and the calls from other
// files then fail to link (the fuzz build).
#if defined(__GNUC__) && !defined(__clang__)
#define BSPMAZE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BSPMAZE_VECTOR_CLONES
#endif
