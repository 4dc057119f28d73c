// The part of the reader's x86 kernels that is the same whatever classifies
// the bytes: given which bytes of a 64-byte block are digits and which are
// white space, convert the numbers the block proves whole, four at a time
// with AVX2, or one at a time where a block holds something unusual or too
// few of them.
// Included only by the kernels' files; the functions are inlined into the
// kernels and so compiled for their targets.
#ifndef OBRADA_PGM_READ_BLOCK_HPP
#define OBRADA_PGM_READ_BLOCK_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eight_digits.hpp"
#include "pgm_read_simd.hpp"

namespace pgm_block {

// A block is 64 bytes; the eight-byte load of a number that starts at the
// block's last but one byte reaches 7 bytes past the block, so a block is
// taken only with kSampleReach bytes left before the end of the buffer.
static_assert(kSampleReach >= 64 + 7, "a block's loads must stay before the end");

// The walk through a kernel's input: `at` is the next block's start (white
// space or the first digit of a number), `samples` and `largest` what has
// been written so far.
struct WALK {
  const unsigned char* at;
  size_t samples;
  uint32_t largest;
};

// Converts the numbers of the block at w->at, given the masks of its digit
// bytes and its white-space bytes (bit k for byte k). A number counts only
// when its last digit is followed, inside the block and before any byte
// that is neither, by white space; it must also have at most eight digits.
// Returns true when the walk may go on with the block at w->at; false when
// it must stop there, which is then white space or the first byte of a
// number the portable reader has to decide.
inline __attribute__((always_inline)) bool walk_block(WALK* w, uint64_t digits, uint64_t spaces,
                                                      double (*out)[2], size_t room) {
  const unsigned char* p = w->at;
  const uint64_t other = ~(digits | spaces);
  // Bytes below `reach` are digits or white space; the rest are not looked at.
  const unsigned reach = other ? static_cast<unsigned>(__builtin_ctzll(other)) : 64;
  const uint64_t known = reach == 64 ? ~uint64_t{0} : (uint64_t{1} << reach) - 1;
  const uint64_t d = digits & known;
  // Bit 0 starts a number when it is a digit: the block never begins inside one.
  uint64_t starts = d & ~(d << 1);
  // A last digit whose next byte is known, hence white space.
  uint64_t ends = d & ~(d >> 1) & (known >> 1);
  size_t k = w->samples;
  uint32_t largest = w->largest;
  while (ends) {
    const unsigned first = static_cast<unsigned>(__builtin_ctzll(starts));
    const unsigned last = static_cast<unsigned>(__builtin_ctzll(ends));
    const unsigned length = last - first + 1;
    if (k == room || length > 8) {
      w->samples = k;
      w->largest = largest;
      w->at = p + first;
      return false;
    }
    const uint32_t v = eight_digits(p + first, length);
    largest = v > largest ? v : largest;
    out[k][0] = v;
    out[k][1] = 0.0;
    k++;
    starts &= starts - 1;
    ends &= ends - 1;
  }
  w->samples = k;
  w->largest = largest;
  // What is left: at most one number, cut by the block's end or touching
  // the byte at `reach`.
  const unsigned next = starts ? static_cast<unsigned>(__builtin_ctzll(starts)) : reach;
  w->at = p + next;
  return reach == 64 && next > 0;
}

#define OBRADA_INLINE_AVX2 inline __attribute__((always_inline, target("avx2,bmi,bmi2,popcnt")))

// The eight bytes at q.
OBRADA_INLINE_AVX2 long long load8(const unsigned char* q) {
  long long b;
  memcpy(&b, q, 8);
  return b;
}

// The values of the next four numbers to end in a block at p: the lowest
// four bits of *ends, which are cleared, each the last digit of a number of
// one to eight digits whose first digit follows a byte that is no digit.
// The eight bytes up to each last digit must be readable. The values come
// in 64-bit lanes ordered 0, 2, 1, 3, the order store_four wants. Each
// lane is loaded so that the number's last digit is its top byte; every
// byte from the highest non-digit down is cleared, and the digits left are
// combined pairwise like eight_digits. Returns the last number's end in
// *last.
OBRADA_INLINE_AVX2 __m256i next_four(const unsigned char* p, uint64_t* ends, uint64_t* last) {
  uint64_t e[4];
  for (uint64_t& f : e) {
    f = _tzcnt_u64(*ends);
    *ends = _blsr_u64(*ends);
  }
  *last = e[3];
  const unsigned char* q = p - 7;
  const __m128i a = _mm_insert_epi64(_mm_cvtsi64_si128(load8(q + e[0])), load8(q + e[2]), 1);
  const __m128i b = _mm_insert_epi64(_mm_cvtsi64_si128(load8(q + e[1])), load8(q + e[3]), 1);
  const __m256i x = _mm256_sub_epi8(_mm256_set_m128i(b, a), _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(9)), x);
  __m256i cut = _mm256_xor_si256(digit, _mm256_set1_epi8(-1));
  cut = _mm256_or_si256(cut, _mm256_srli_epi64(cut, 8));
  cut = _mm256_or_si256(cut, _mm256_srli_epi64(cut, 16));
  cut = _mm256_or_si256(cut, _mm256_srli_epi64(cut, 32));
  const __m256i digits = _mm256_andnot_si256(cut, x);
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10, 1
  const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100, 1
  return _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)),
                          _mm256_srli_epi64(quads, 32));
}

// Writes four values from next_four as samples o[0..3].
OBRADA_INLINE_AVX2 void store_four(double (*o)[2], __m256i v) {
  // 2^52 + v as a double, less 2^52: v exactly.
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  const __m256d value =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_castpd_si256(two52))), two52);
  _mm256_storeu_pd(o[0], _mm256_unpacklo_pd(value, _mm256_setzero_pd()));
  _mm256_storeu_pd(o[2], _mm256_unpackhi_pd(value, _mm256_setzero_pd()));
}

// The largest of the 32-bit lanes.
OBRADA_INLINE_AVX2 uint32_t largest_lane(__m256i top) {
  __m128i m = _mm_max_epu32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

// walk_block's work on the same block, four numbers at a time: as many
// whole groups of four as the block proves and the room allows, when no run
// of nine digits or more is in the way. The numbers of a last, partial
// group are left to the next block, which then starts right after the last
// number taken; a block with fewer than four goes to walk_block. The
// numbers' loads reach up to 7 bytes before the block, so the block must
// start at least 8 bytes after `begin`, the first readable byte. The
// largest value goes to the lanes of *top rather than to w->largest.
OBRADA_INLINE_AVX2 bool take_block(WALK* w, __m256i* top, const unsigned char* begin,
                                   uint64_t digits, uint64_t spaces, double (*out)[2],
                                   size_t room) {
  const uint64_t other = ~(digits | spaces);
  const unsigned reach = other ? static_cast<unsigned>(__builtin_ctzll(other)) : 64;
  const uint64_t known = reach == 64 ? ~uint64_t{0} : (uint64_t{1} << reach) - 1;
  const uint64_t d = digits & known;
  uint64_t nine = d & (d >> 1);  // bit k: bytes k to k + 8 all digits
  nine &= nine >> 2;
  nine &= nine >> 4;
  nine &= d >> 8;
  uint64_t ends = d & ~(d >> 1) & (known >> 1);
  const size_t count = static_cast<size_t>(_mm_popcnt_u64(ends));
  const size_t left = room - w->samples;
  const size_t groups = (count < left ? count : left) / 4;
  if (nine != 0 || groups == 0 || w->at - begin < 8) {
    return walk_block(w, digits, spaces, out, room);
  }
  const unsigned char* p = w->at;
  double(*o)[2] = out + w->samples;
  uint64_t last = 0;
  for (size_t g = 0; g < groups; g++, o += 4) {
    const __m256i v = next_four(p, &ends, &last);
    *top = _mm256_max_epu32(*top, v);
    store_four(o, v);
  }
  w->samples += 4 * groups;
  w->at = p + last + 1;
  return true;
}

}  // namespace pgm_block

#endif
