// The reader's sample kernel for x86-64 CPUs with AVX-512 (F and BW): one
// 64-byte load and three mask compares classify a block, and the numbers it
// proves whole are converted four at a time with AVX2 (pgm_read_block.hpp). Compiled for
// AVX-512 through target attributes only, so the program still runs on any
// x86-64 CPU; the reader calls it only where the CPU has what it needs.
#if defined(__x86_64__)

#include <immintrin.h>

#include "pgm_read_block.hpp"
#include "pgm_read_simd.hpp"

#define OBRADA_AVX512 __attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt")))

OBRADA_AVX512 SAMPLE_RUN avx512_samples(const unsigned char* p, const unsigned char* end,
                                        double (*out)[2], size_t room) {
  pgm_block::WALK w{p, 0, 0};
  __m256i top = _mm256_setzero_si256();
  while (w.samples < room && end - w.at >= kSampleReach) {
    const __m512i bytes = _mm512_loadu_si512(w.at);
    const uint64_t digits =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    // White space: the blank and \t \n \v \f \r (9 to 13).
    const uint64_t spaces = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')),
                                                   _mm512_set1_epi8(4)) |
                            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    if (!pgm_block::take_block(&w, &top, p, digits, spaces, out, room)) break;
  }
  const uint32_t largest = pgm_block::largest_lane(top);
  return SAMPLE_RUN{static_cast<size_t>(w.at - p), w.samples,
                    largest > w.largest ? largest : w.largest};
}

#endif
