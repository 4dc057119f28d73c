// log_magnitudes four coefficients at a time, for x86-64 CPUs with AVX2:
// log_value.cpp's steps lane by lane, in its order, with no fused
// multiply-add. Compiled for AVX2 through target attributes only, so the
// program still runs on any x86-64 CPU.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "log_table.hpp"
#include "log_value.hpp"
#include "log_value_kernels.hpp"
#include "log_value_steps.hpp"

namespace {

#define OBRADA_AVX2 __attribute__((target("avx2")))

// The error of s = a + b (a two-sum).
OBRADA_AVX2 inline __m256d sum_error(__m256d a, __m256d b, __m256d s) {
  const __m256d t = _mm256_sub_pd(s, a);
  return _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, t)), _mm256_sub_pd(b, t));
}

// log_value of four positive normal finite values.
OBRADA_AVX2 __m256d log4(__m256d y) {
  const __m256i bits = _mm256_castpd_si256(y);
  const __m256i exponent = _mm256_srli_epi64(bits, 52);
  const __m256i j =
      _mm256_and_si256(_mm256_srli_epi64(bits, kIndexShift), _mm256_set1_epi64x(0xff));
  const __m256i halved =
      _mm256_srli_epi64(_mm256_cmpgt_epi64(j, _mm256_set1_epi64x(kLogHalvedFrom - 1)), 63);
  const __m256i m_bits =
      _mm256_sub_epi64(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(kSignificand)),
                                       _mm256_set1_epi64x(kOneExponent)),
                       _mm256_slli_epi64(halved, 52));
  const __m256d m = _mm256_castsi256_pd(m_bits);
  const __m256d k =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(_mm256_set1_epi64x(kTwo52),
                                                         _mm256_add_epi64(exponent, halved))),
                    _mm256_set1_pd(kExponentBias));
  // Entry j's three doubles stand at 3 j, 3 j + 1 and 3 j + 2.
  const __m256i at = _mm256_add_epi64(j, _mm256_slli_epi64(j, 1));
  const double* table = reinterpret_cast<const double*>(kLogTable);
  const __m256d c = _mm256_i64gather_pd(table, at, 8);
  const __m256d high = _mm256_i64gather_pd(table + 1, at, 8);
  const __m256d low_c = _mm256_i64gather_pd(table + 2, at, 8);
  const __m256d f = _mm256_sub_pd(m, c);
  const __m256d r = _mm256_div_pd(f, c);
  const __m256d r_high =
      _mm256_castsi256_pd(_mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(kHigh26)));
  const __m256d r_rest = _mm256_sub_pd(r, r_high);
  const __m256d remainder =
      _mm256_sub_pd(_mm256_sub_pd(f, _mm256_mul_pd(r_high, c)), _mm256_mul_pd(r_rest, c));
  const __m256d r_low = _mm256_div_pd(remainder, c);
  const __m256d a = _mm256_mul_pd(k, _mm256_set1_pd(kLn2High));
  const __m256d s1 = _mm256_add_pd(a, high);
  const __m256d e1 = sum_error(a, high, s1);
  const __m256d s2 = _mm256_add_pd(s1, r);
  const __m256d e2 = sum_error(s1, r, s2);
  __m256d p = _mm256_add_pd(_mm256_set1_pd(kC7), _mm256_mul_pd(r, _mm256_set1_pd(kC8)));
  p = _mm256_add_pd(_mm256_set1_pd(kC6), _mm256_mul_pd(r, p));
  p = _mm256_add_pd(_mm256_set1_pd(kC5), _mm256_mul_pd(r, p));
  p = _mm256_add_pd(_mm256_set1_pd(kC4), _mm256_mul_pd(r, p));
  p = _mm256_add_pd(_mm256_set1_pd(kC3), _mm256_mul_pd(r, p));
  p = _mm256_add_pd(_mm256_set1_pd(kC2), _mm256_mul_pd(r, p));
  const __m256d series = _mm256_mul_pd(_mm256_mul_pd(r, r), p);
  const __m256d low =
      _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(e1, e2),
                                  _mm256_add_pd(_mm256_mul_pd(k, _mm256_set1_pd(kLn2Low)), low_c)),
                    _mm256_add_pd(r_low, series));
  return _mm256_add_pd(s2, low);
}

// True when all four are positive, normal and finite.
OBRADA_AVX2 inline bool all_normal(__m256d y) {
  const __m256i bits = _mm256_castpd_si256(y);
  const __m256i above = _mm256_cmpgt_epi64(bits, _mm256_set1_epi64x(kSmallestNormal - 1));
  const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(kInfinity), bits);
  return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(above, below))) == 0xf;
}

}  // namespace

OBRADA_AVX2 double log_magnitudes_avx2(const double (*from)[2], size_t n, double* to) {
  __m256d largest = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d a = _mm256_loadu_pd(from[i]);
    const __m256d b = _mm256_loadu_pd(from[i + 2]);
    // re^2 + im^2 of [0 2 1 3], then back in order.
    const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
    const __m256d m = _mm256_sqrt_pd(_mm256_permute4x64_pd(sums, 0xD8));
    largest = _mm256_max_pd(m, largest);  // m > largest ? m : largest
    const __m256d y = _mm256_add_pd(one, m);
    if (all_normal(y)) {
      _mm256_storeu_pd(to + i, log4(y));
    } else {
      alignas(32) double ys[4];
      _mm256_store_pd(ys, y);
      for (int l = 0; l < 4; l++) to[i + l] = log_value(ys[l]);
    }
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, largest);
  double top = log_magnitudes_portable(from + i, n - i, to + i);
  for (double v : lanes) top = v > top ? v : top;
  return top;
}

#endif
