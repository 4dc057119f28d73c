// The writer's kernels for x86-64 CPUs with AVX2: four samples at a time
// through the very operations of pgm_write.cpp's level loops (no fused
// multiply-add, the division kept), and the "%4d" fields of eight levels
// made at once by integer arithmetic. Compiled for AVX2 through target
// attributes only, so the program still runs on any x86-64 CPU; the writer
// calls them only where the CPU has what they need.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "pgm_write_simd.hpp"

namespace {

#define OBRADA_AVX2 __attribute__((target("avx2")))

// Values v[0..3] of the layout, in order.
template <VALUE_LAYOUT layout>
OBRADA_AVX2 inline __m256d parts_of(const double* v) {
  if (layout == PLAIN_VALUES) return _mm256_loadu_pd(v);
  // v is a part of sample 0; the samples start at v or just before it.
  const double* s = v - (layout == IMAGINARY_PARTS ? 1 : 0);
  const __m256d a = _mm256_loadu_pd(s);
  const __m256d b = _mm256_loadu_pd(s + 4);
  // [p0 p2 p1 p3], then back in order.
  const __m256d x = layout == IMAGINARY_PARTS ? _mm256_unpackhi_pd(a, b) : _mm256_unpacklo_pd(a, b);
  return _mm256_permute4x64_pd(x, 0xD8);
}

// Values v[0..7] of the layout, in some order (for the range).
template <VALUE_LAYOUT layout>
OBRADA_AVX2 inline void eight_of(const double* v, __m256d* x, __m256d* y) {
  if (layout == PLAIN_VALUES) {
    *x = _mm256_loadu_pd(v);
    *y = _mm256_loadu_pd(v + 4);
    return;
  }
  const double* s = v - (layout == IMAGINARY_PARTS ? 1 : 0);
  const __m256d a = _mm256_loadu_pd(s), b = _mm256_loadu_pd(s + 4);
  const __m256d c = _mm256_loadu_pd(s + 8), d = _mm256_loadu_pd(s + 12);
  *x = layout == IMAGINARY_PARTS ? _mm256_unpackhi_pd(a, b) : _mm256_unpacklo_pd(a, b);
  *y = layout == IMAGINARY_PARTS ? _mm256_unpackhi_pd(c, d) : _mm256_unpacklo_pd(c, d);
}

// All ones where x is finite: |x| <= DBL_MAX is false for infinities and NaN.
OBRADA_AVX2 inline __m256d finite(__m256d x) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_cmp_pd(magnitude, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ);
}

enum MODE { MODE_FLAT, MODE_STRETCH, MODE_ROUND };

// The levels of four values, as fill_levels computes them. minpd(a, b) is
// a < b ? a : b, the portable code's cap; every select comes before the
// conversion, which only ever sees 0..255.
template <int mode>
OBRADA_AVX2 inline __m128i levels_of(const LEVELS* l, __m256d x) {
  const __m256d top = _mm256_set1_pd(255.0);
  __m256d level;
  if (mode == MODE_FLAT) return _mm_setzero_si128();
  if (mode == MODE_STRETCH) {
    level = _mm256_mul_pd(x, _mm256_set1_pd(l->scale));
    level = _mm256_sub_pd(level, _mm256_set1_pd(l->lo));
    level = _mm256_mul_pd(top, level);
    level = _mm256_div_pd(level, _mm256_set1_pd(l->range));
    level = _mm256_min_pd(level, top);
    level = _mm256_blendv_pd(level, top, _mm256_cmp_pd(x, _mm256_set1_pd(l->hi), _CMP_EQ_OQ));
  } else {
    level = _mm256_add_pd(x, _mm256_set1_pd(0.5));
    level = _mm256_min_pd(level, top);
    level = _mm256_and_pd(level, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ));
  }
  level = _mm256_and_pd(level, finite(x));
  return _mm256_cvttpd_epi32(level);
}

// The "%4d" fields of eight levels 0..255, one in each 32-bit lane, bytes in
// text order. Every product below fits 16 bits, so the 16-bit multiply of
// each lane's low half is the whole product: v * 41 >> 12 is v / 100 for
// v < 1024, r * 205 >> 11 is r / 10 for r < 1029.
OBRADA_AVX2 inline __m256i fields_of(__m256i v) {
  const __m256i blank = _mm256_set1_epi32(' ');
  const __m256i hundreds = _mm256_srli_epi32(_mm256_mullo_epi16(v, _mm256_set1_epi32(41)), 12);
  const __m256i rest = _mm256_sub_epi32(v, _mm256_mullo_epi16(hundreds, _mm256_set1_epi32(100)));
  const __m256i tens = _mm256_srli_epi32(_mm256_mullo_epi16(rest, _mm256_set1_epi32(205)), 11);
  const __m256i ones = _mm256_sub_epi32(rest, _mm256_mullo_epi16(tens, _mm256_set1_epi32(10)));
  // A digit is '0' + d = ' ' + 16 + d; a leading zero stays a blank.
  const __m256i sixteen = _mm256_set1_epi32(16);
  const __m256i h =
      _mm256_add_epi32(blank, _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(99)),
                                               _mm256_add_epi32(hundreds, sixteen)));
  const __m256i t =
      _mm256_add_epi32(blank, _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(9)),
                                               _mm256_add_epi32(tens, sixteen)));
  const __m256i o = _mm256_add_epi32(ones, _mm256_set1_epi32('0'));
  return _mm256_or_si256(_mm256_or_si256(blank, _mm256_slli_epi32(h, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(t, 16), _mm256_slli_epi32(o, 24)));
}

template <VALUE_LAYOUT layout, int mode>
OBRADA_AVX2 void lines_of(const LEVELS* l, const double* s, size_t lines, char* out) {
  constexpr size_t stride = stride_of(layout);
  constexpr size_t kLevels = kKernelLines * kLevelsPerLine;  // 120, eight at a time
  // The fields of kKernelLines lines; the last line's copy reads one field
  // past them, hence the spare (zeroed) ones.
  alignas(32) uint32_t fields[kLevels + 8] = {};
  for (size_t g = 0; g < lines; g += kKernelLines) {
    for (size_t k = 0; k < kLevels; k += 8) {
      const __m128i a = levels_of<mode>(l, parts_of<layout>(s + stride * k));
      const __m128i b = levels_of<mode>(l, parts_of<layout>(s + stride * (k + 4)));
      const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
      _mm256_store_si256(reinterpret_cast<__m256i*>(fields + k), fields_of(v));
    }
    // A line is fifteen fields and a line feed; sixteen are copied and the
    // next line (or the slack) takes the place of the sixteenth.
    const char* f = reinterpret_cast<const char*>(fields);
    for (size_t j = 0; j < kKernelLines; j++) {
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 60 * j));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 60 * j + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), hi);
      out[60] = '\n';
      out += kLineBytes;
    }
    s += stride * kLevels;
  }
}

template <VALUE_LAYOUT layout>
OBRADA_AVX2 void lines_in_mode(const LEVELS* l, const double* s, size_t lines, char* out) {
  if (l->stretch && l->flat) {
    lines_of<layout, MODE_FLAT>(l, s, lines, out);
  } else if (l->stretch) {
    lines_of<layout, MODE_STRETCH>(l, s, lines, out);
  } else {
    lines_of<layout, MODE_ROUND>(l, s, lines, out);
  }
}

template <VALUE_LAYOUT layout>
OBRADA_AVX2 bool range_of(const double* s, size_t count, double* lo_out, double* hi_out) {
  constexpr size_t stride = stride_of(layout);
  const __m256d inf = _mm256_set1_pd(__builtin_inf());
  const __m256d minus_inf = _mm256_set1_pd(-__builtin_inf());
  // Two chains each, so that no min waits on the one before it. A value
  // that is not finite stands in as the identity of min or max.
  __m256d lo0 = inf, lo1 = inf, hi0 = minus_inf, hi1 = minus_inf;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Each holds four of the values, in some order; order does not matter
    // here.
    __m256d x, y;
    eight_of<layout>(s + stride * i, &x, &y);
    const __m256d fx = finite(x), fy = finite(y);
    lo0 = _mm256_min_pd(lo0, _mm256_blendv_pd(inf, x, fx));
    hi0 = _mm256_max_pd(hi0, _mm256_blendv_pd(minus_inf, x, fx));
    lo1 = _mm256_min_pd(lo1, _mm256_blendv_pd(inf, y, fy));
    hi1 = _mm256_max_pd(hi1, _mm256_blendv_pd(minus_inf, y, fy));
  }
  alignas(32) double los[4], his[4];
  _mm256_store_pd(los, _mm256_min_pd(lo0, lo1));
  _mm256_store_pd(his, _mm256_max_pd(hi0, hi1));
  double lo = los[0], hi = his[0];
  for (int k = 1; k < 4; k++) {
    lo = los[k] < lo ? los[k] : lo;
    hi = his[k] > hi ? his[k] : hi;
  }
  for (; i < count; i++) {
    const double v = s[stride * i];
    if (!(__builtin_fabs(v) <= DBL_MAX)) continue;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Only infinities stand in for values, so lo stays above hi when no
  // value was finite.
  if (!(lo <= hi)) return false;
  *lo_out = lo;
  *hi_out = hi;
  return true;
}

}  // namespace

OBRADA_AVX2 bool avx2_range(VALUES values, size_t count, double* lo, double* hi) {
  switch (values.layout) {
    case REAL_PARTS:
      return range_of<REAL_PARTS>(values.first, count, lo, hi);
    case IMAGINARY_PARTS:
      return range_of<IMAGINARY_PARTS>(values.first, count, lo, hi);
    case PLAIN_VALUES:
      break;
  }
  return range_of<PLAIN_VALUES>(values.first, count, lo, hi);
}

OBRADA_AVX2 void avx2_lines(const LEVELS* l, VALUES values, size_t lines, char* out) {
  switch (values.layout) {
    case REAL_PARTS:
      return lines_in_mode<REAL_PARTS>(l, values.first, lines, out);
    case IMAGINARY_PARTS:
      return lines_in_mode<IMAGINARY_PARTS>(l, values.first, lines, out);
    case PLAIN_VALUES:
      break;
  }
  lines_in_mode<PLAIN_VALUES>(l, values.first, lines, out);
}

#endif
