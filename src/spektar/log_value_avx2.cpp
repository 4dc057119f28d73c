// log_magnitudes eight coefficients at a time, for x86-64 CPUs with AVX2:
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

// kLogTable with each entry padded to 32 bytes: one aligned load brings an
// entry's three doubles, and four loads and a transpose take the place of
// three gathers, which are slower.
struct alignas(32) PADDED_ENTRY {
  double centre, high, low, unused;
};

struct PADDED_TABLE {
  PADDED_ENTRY entry[256];
};

constexpr PADDED_TABLE make_padded_table() {
  PADDED_TABLE t{};
  for (int j = 0; j < 256; j++) {
    t.entry[j] = PADDED_ENTRY{kLogTable[j].centre, kLogTable[j].high, kLogTable[j].low, 0.0};
  }
  return t;
}

constexpr PADDED_TABLE kPadded = make_padded_table();

// The error of s = a + b (a two-sum).
OBRADA_AVX2 inline __m256d sum_error(__m256d a, __m256d b, __m256d s) {
  const __m256d t = _mm256_sub_pd(s, a);
  return _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, t)), _mm256_sub_pd(b, t));
}

// log_value of four positive normal finite values.
OBRADA_AVX2 inline __attribute__((always_inline)) __m256d log4(__m256d y) {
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
  // The four entries, then their centres, highs and lows across the lanes.
  const __m128i j01 = _mm256_castsi256_si128(j);
  const __m128i j23 = _mm256_extracti128_si256(j, 1);
  const __m256d t0 = _mm256_load_pd(&kPadded.entry[_mm_cvtsi128_si64(j01)].centre);
  const __m256d t1 = _mm256_load_pd(&kPadded.entry[_mm_extract_epi64(j01, 1)].centre);
  const __m256d t2 = _mm256_load_pd(&kPadded.entry[_mm_cvtsi128_si64(j23)].centre);
  const __m256d t3 = _mm256_load_pd(&kPadded.entry[_mm_extract_epi64(j23, 1)].centre);
  const __m256d c01_l01 = _mm256_unpacklo_pd(t0, t1);
  const __m256d h01 = _mm256_unpackhi_pd(t0, t1);
  const __m256d c23_l23 = _mm256_unpacklo_pd(t2, t3);
  const __m256d h23 = _mm256_unpackhi_pd(t2, t3);
  const __m256d c = _mm256_permute2f128_pd(c01_l01, c23_l23, 0x20);
  const __m256d low_c = _mm256_permute2f128_pd(c01_l01, c23_l23, 0x31);
  const __m256d high = _mm256_permute2f128_pd(h01, h23, 0x20);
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

// 1 + the magnitudes of coefficients from[0..3]; their largest into
// *largest.
OBRADA_AVX2 inline __m256d one_plus_magnitudes(const double (*from)[2], __m256d* largest) {
  const __m256d a = _mm256_loadu_pd(from[0]);
  const __m256d b = _mm256_loadu_pd(from[2]);
  // re^2 + im^2 of [0 2 1 3], then back in order.
  const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
  const __m256d m = _mm256_sqrt_pd(_mm256_permute4x64_pd(sums, 0xD8));
  *largest = _mm256_max_pd(m, *largest);  // m > largest ? m : largest
  return _mm256_add_pd(_mm256_set1_pd(1.0), m);
}

// The values of a group with a lane outside the normal range.
OBRADA_AVX2 void log_one_by_one(__m256d y, double* to) {
  alignas(32) double ys[4];
  _mm256_store_pd(ys, y);
  for (int l = 0; l < 4; l++) to[l] = log_value(ys[l]);
}

}  // namespace

// Eight values a step, as two groups of four side by side: one group's
// chain of dependent steps is long, and the other's fills the gaps.
OBRADA_AVX2 double log_magnitudes_avx2(const double (*from)[2], size_t n, double* to) {
  __m256d largest = _mm256_setzero_pd();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d y0 = one_plus_magnitudes(from + i, &largest);
    const __m256d y1 = one_plus_magnitudes(from + i + 4, &largest);
    if (all_normal(y0) && all_normal(y1)) {
      const __m256d l0 = log4(y0);
      const __m256d l1 = log4(y1);
      _mm256_storeu_pd(to + i, l0);
      _mm256_storeu_pd(to + i + 4, l1);
    } else {
      log_one_by_one(y0, to + i);
      log_one_by_one(y1, to + i + 4);
    }
  }
  for (; i + 4 <= n; i += 4) {
    const __m256d y = one_plus_magnitudes(from + i, &largest);
    if (all_normal(y)) {
      _mm256_storeu_pd(to + i, log4(y));
    } else {
      log_one_by_one(y, to + i);
    }
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, largest);
  double top = log_magnitudes_portable(from + i, n - i, to + i);
  for (double v : lanes) top = v > top ? v : top;
  return top;
}

#endif
