// log_magnitudes eight coefficients at a time, for x86-64 CPUs with
// AVX-512F: log_value.cpp's steps lane by lane, in its order, with no
// fused multiply-add. Compiled for AVX-512F through target attributes
// only, so the program still runs on any x86-64 CPU.
#if defined(__x86_64__)

// GCC 12's AVX-512 headers start an unmasked operation's result from a
// self-initialised "undefined" vector, which its inliner then reports as
// maybe uninitialised; the value is never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "log_table.hpp"
#include "log_value.hpp"
#include "log_value_kernels.hpp"
#include "log_value_steps.hpp"

namespace {

#define OBRADA_AVX512 __attribute__((target("avx2,avx512f")))

// The error of s = a + b (a two-sum).
OBRADA_AVX512 inline __m512d sum_error(__m512d a, __m512d b, __m512d s) {
  const __m512d t = _mm512_sub_pd(s, a);
  return _mm512_add_pd(_mm512_sub_pd(a, _mm512_sub_pd(s, t)), _mm512_sub_pd(b, t));
}

OBRADA_AVX512 inline __m512i bits_of(__m512d x) {
  return _mm512_castpd_si512(x);
}

// log_value of eight positive normal finite values.
OBRADA_AVX512 __m512d log8(__m512d y) {
  const __m512i bits = bits_of(y);
  const __m512i exponent = _mm512_srli_epi64(bits, 52);
  const __m512i j = _mm512_and_si512(_mm512_srli_epi64(bits, kIndexShift), _mm512_set1_epi64(0xff));
  const __m512i halved = _mm512_maskz_mov_epi64(
      _mm512_cmpgt_epi64_mask(j, _mm512_set1_epi64(kLogHalvedFrom - 1)), _mm512_set1_epi64(1));
  const __m512i m_bits =
      _mm512_sub_epi64(_mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64(kSignificand)),
                                       _mm512_set1_epi64(kOneExponent)),
                       _mm512_slli_epi64(halved, 52));
  const __m512d m = _mm512_castsi512_pd(m_bits);
  const __m512d k =
      _mm512_sub_pd(_mm512_castsi512_pd(_mm512_add_epi64(_mm512_set1_epi64(kTwo52),
                                                         _mm512_add_epi64(exponent, halved))),
                    _mm512_set1_pd(kExponentBias));
  // Entry j's three doubles stand at 3 j, 3 j + 1 and 3 j + 2.
  const __m512i at = _mm512_add_epi64(j, _mm512_slli_epi64(j, 1));
  const double* table = reinterpret_cast<const double*>(kLogTable);
  const __m512d c = _mm512_i64gather_pd(at, table, 8);
  const __m512d high = _mm512_i64gather_pd(at, table + 1, 8);
  const __m512d low_c = _mm512_i64gather_pd(at, table + 2, 8);
  const __m512d f = _mm512_sub_pd(m, c);
  const __m512d r = _mm512_div_pd(f, c);
  const __m512d r_high =
      _mm512_castsi512_pd(_mm512_and_si512(bits_of(r), _mm512_set1_epi64(kHigh26)));
  const __m512d r_rest = _mm512_sub_pd(r, r_high);
  const __m512d remainder =
      _mm512_sub_pd(_mm512_sub_pd(f, _mm512_mul_pd(r_high, c)), _mm512_mul_pd(r_rest, c));
  const __m512d r_low = _mm512_div_pd(remainder, c);
  const __m512d a = _mm512_mul_pd(k, _mm512_set1_pd(kLn2High));
  const __m512d s1 = _mm512_add_pd(a, high);
  const __m512d e1 = sum_error(a, high, s1);
  const __m512d s2 = _mm512_add_pd(s1, r);
  const __m512d e2 = sum_error(s1, r, s2);
  __m512d p = _mm512_add_pd(_mm512_set1_pd(kC7), _mm512_mul_pd(r, _mm512_set1_pd(kC8)));
  p = _mm512_add_pd(_mm512_set1_pd(kC6), _mm512_mul_pd(r, p));
  p = _mm512_add_pd(_mm512_set1_pd(kC5), _mm512_mul_pd(r, p));
  p = _mm512_add_pd(_mm512_set1_pd(kC4), _mm512_mul_pd(r, p));
  p = _mm512_add_pd(_mm512_set1_pd(kC3), _mm512_mul_pd(r, p));
  p = _mm512_add_pd(_mm512_set1_pd(kC2), _mm512_mul_pd(r, p));
  const __m512d series = _mm512_mul_pd(_mm512_mul_pd(r, r), p);
  const __m512d low =
      _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(e1, e2),
                                  _mm512_add_pd(_mm512_mul_pd(k, _mm512_set1_pd(kLn2Low)), low_c)),
                    _mm512_add_pd(r_low, series));
  return _mm512_add_pd(s2, low);
}

// True when all eight are positive, normal and finite.
OBRADA_AVX512 inline bool all_normal(__m512d y) {
  const __m512i bits = bits_of(y);
  const __mmask8 above = _mm512_cmpgt_epi64_mask(bits, _mm512_set1_epi64(kSmallestNormal - 1));
  const __mmask8 below = _mm512_cmplt_epi64_mask(bits, _mm512_set1_epi64(kInfinity));
  return (above & below) == 0xff;
}

}  // namespace

OBRADA_AVX512 double log_magnitudes_avx512(const double (*from)[2], size_t n, double* to) {
  __m512d largest = _mm512_setzero_pd();
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512d a = _mm512_loadu_pd(from[i]);
    const __m512d b = _mm512_loadu_pd(from[i + 4]);
    const __m512d re = _mm512_permutex2var_pd(a, even, b);
    const __m512d im = _mm512_permutex2var_pd(a, odd, b);
    const __m512d m = _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(re, re), _mm512_mul_pd(im, im)));
    largest = _mm512_max_pd(m, largest);  // m > largest ? m : largest
    const __m512d y = _mm512_add_pd(one, m);
    if (all_normal(y)) {
      _mm512_storeu_pd(to + i, log8(y));
    } else {
      alignas(64) double ys[8];
      _mm512_store_pd(ys, y);
      for (int l = 0; l < 8; l++) to[i + l] = log_value(ys[l]);
    }
  }
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, largest);
  double top = log_magnitudes_portable(from + i, n - i, to + i);
  for (double v : lanes) top = v > top ? v : top;
  return top;
}

#endif
