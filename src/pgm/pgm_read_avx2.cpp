// The reader's sample kernel for x86-64 CPUs with AVX2: 64 bytes are
// classified at a time, in two 32-byte halves, and the numbers they prove
// whole are converted four at a time (pgm_read_block.hpp). Compiled for AVX2
// through target attributes only, so the program still runs on any x86-64
// CPU; the reader calls it only where the CPU has what it needs.
#if defined(__x86_64__)

#include <immintrin.h>

#include "pgm_read_block.hpp"
#include "pgm_read_simd.hpp"

namespace {

#define OBRADA_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// Bytes b with lo <= b <= lo + span, as 0xFF.
OBRADA_AVX2 inline __m256i in_range(__m256i bytes, char lo, char span) {
  const __m256i t = _mm256_sub_epi8(bytes, _mm256_set1_epi8(lo));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(span)), t);
}

// Bit k set when byte k of the 32 is a decimal digit.
OBRADA_AVX2 inline uint64_t digits_of(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(in_range(bytes, '0', 9)));
}

// Bit k set when byte k of the 32 is white space: the blank and \t \n \v \f
// \r (9 to 13).
OBRADA_AVX2 inline uint64_t spaces_of(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(in_range(bytes, '\t', 4), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')))));
}

}  // namespace

OBRADA_AVX2 SAMPLE_RUN avx2_samples(const unsigned char* p, const unsigned char* end,
                                    double (*out)[2], size_t room) {
  pgm_block::WALK w{p, 0, 0};
  __m256i top = _mm256_setzero_si256();
  while (w.samples < room && end - w.at >= kSampleReach) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.at));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.at + 32));
    const uint64_t digits = digits_of(lo) | digits_of(hi) << 32;
    const uint64_t spaces = spaces_of(lo) | spaces_of(hi) << 32;
    if (!pgm_block::take_block(&w, &top, p, digits, spaces, out, room)) break;
  }
  const uint32_t largest = pgm_block::largest_lane(top);
  return SAMPLE_RUN{static_cast<size_t>(w.at - p), w.samples,
                    largest > w.largest ? largest : w.largest};
}

#endif
