// The part of the reader's x86 kernels that is the same whatever classifies
// the bytes: given which bytes of a 64-byte block are digits and which are
// white space, convert the numbers the block proves whole, four at a time
// with AVX2, or one at a time where a block holds something unusual.
// Included only by the kernels' files; the functions are inlined into the
// kernels and so compiled for their targets.
#ifndef OBRADA_PGM_READ_BLOCK_HPP
#define OBRADA_PGM_READ_BLOCK_HPP

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pgm_read_simd.hpp"

namespace pgm_block {

// A block is 64 bytes; the eight-byte load of a number that ends at the
// block's last but one byte reaches 7 bytes past its start, so a block is
// taken only with this many bytes left before the end of the buffer.
constexpr ptrdiff_t kReach = 72;

// The walk through a kernel's input: `at` is the next block's start (white
// space or the first digit of a number), `samples` and `largest` what has
// been written so far.
struct WALK {
  const unsigned char* at;
  size_t samples;
  uint32_t largest;
};

// The value of the decimal number whose `length` (1 to 8) digits start at
// q; the eight bytes from q must be readable. The digits land in the
// highest bytes so that the empty places read as leading zeros, then pairs,
// quads and all eight are combined. Bytes after the number are shifted
// out; subtracting '0' from them borrows only upward, so they never reach
// the digits.
inline __attribute__((always_inline)) uint32_t eight_digits(const unsigned char* q,
                                                            unsigned length) {
  uint64_t chunk;
  memcpy(&chunk, q, 8);
  uint64_t v = (chunk - 0x3030303030303030u) << (8 * (8 - length));
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<uint32_t>(v);
}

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

// The values of the numbers that start at p + first[0..3], each of one to
// eight digits with the eight bytes from its start readable, in 64-bit
// lanes ordered 0, 2, 1, 3 (the order the stores below want). Each number
// is cut at its first non-digit byte, moved up so that its last digit is
// the lane's top byte, and then combined pairwise like eight_digits.
OBRADA_INLINE_AVX2 __m256i four_values(const unsigned char* p, const unsigned first[4]) {
  const __m128i a =
      _mm_insert_epi64(_mm_cvtsi64_si128(load8(p + first[0])), load8(p + first[2]), 1);
  const __m128i b =
      _mm_insert_epi64(_mm_cvtsi64_si128(load8(p + first[1])), load8(p + first[3]), 1);
  const __m256i x = _mm256_sub_epi8(_mm256_set_m128i(b, a), _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(9)), x);
  // Every byte from the first non-digit up.
  __m256i cut = _mm256_xor_si256(digit, _mm256_set1_epi8(-1));
  cut = _mm256_or_si256(cut, _mm256_slli_epi64(cut, 8));
  cut = _mm256_or_si256(cut, _mm256_slli_epi64(cut, 16));
  cut = _mm256_or_si256(cut, _mm256_slli_epi64(cut, 32));
  const __m256i length =
      _mm256_sad_epu8(_mm256_andnot_si256(cut, _mm256_set1_epi8(1)), _mm256_setzero_si256());
  const __m256i shift = _mm256_sub_epi64(_mm256_set1_epi64x(64), _mm256_slli_epi64(length, 3));
  const __m256i digits = _mm256_sllv_epi64(_mm256_andnot_si256(cut, x), shift);
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10, 1
  const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100, 1
  return _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)),
                          _mm256_srli_epi64(quads, 32));
}

// At most this many numbers fit in a block ("1 " 32 times).
constexpr size_t kBlockNumbers = 32;

// walk_block's result for the same block, reached four numbers at a time:
// the common case of a block with room for all its numbers and no run of
// nine digits or more; other blocks go to walk_block. Up to three samples
// after the last one taken may be overwritten with scratch values (never
// past `room`).
OBRADA_INLINE_AVX2 bool take_block(WALK* w, uint64_t digits, uint64_t spaces, double (*out)[2],
                                   size_t room) {
  const uint64_t other = ~(digits | spaces);
  const unsigned reach = other ? static_cast<unsigned>(__builtin_ctzll(other)) : 64;
  const uint64_t known = reach == 64 ? ~uint64_t{0} : (uint64_t{1} << reach) - 1;
  const uint64_t d = digits & known;
  uint64_t nine = d & (d >> 1);  // bit k: bytes k to k + 8 all digits
  nine &= nine >> 2;
  nine &= nine >> 4;
  nine &= d >> 8;
  if (nine != 0 || room - w->samples < kBlockNumbers) {
    return walk_block(w, digits, spaces, out, room);
  }
  uint64_t starts = d & ~(d << 1);
  const uint64_t ends = d & ~(d >> 1) & (known >> 1);
  const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(ends));
  // The one number the block leaves, if any, is the last to start.
  const unsigned next = static_cast<unsigned>(_mm_popcnt_u64(starts)) > count
                            ? 63 - static_cast<unsigned>(__builtin_clzll(starts))
                            : reach;
  const unsigned char* p = w->at;
  double(*o)[2] = out + w->samples;
  const __m256i order = _mm256_set_epi64x(3, 1, 2, 0);
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  __m256i top = _mm256_setzero_si256();
  for (unsigned g = 0; g < count; g += 4, o += 4) {
    // Past the last start, tzcnt gives 64: a load that stays in the reach.
    unsigned first[4];
    for (unsigned& f : first) {
      f = static_cast<unsigned>(_tzcnt_u64(starts));
      starts = _blsr_u64(starts);
    }
    const __m256i v = four_values(p, first);
    const __m256i taken = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - g), order);
    top = _mm256_max_epu32(top, _mm256_and_si256(v, taken));
    // 2^52 + v as a double, less 2^52: v exactly.
    const __m256d value =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_castpd_si256(two52))), two52);
    _mm256_storeu_pd(o[0], _mm256_unpacklo_pd(value, _mm256_setzero_pd()));
    _mm256_storeu_pd(o[2], _mm256_unpackhi_pd(value, _mm256_setzero_pd()));
  }
  __m128i m = _mm_max_epu32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x0E));
  const uint32_t largest = static_cast<uint32_t>(_mm_cvtsi128_si32(m));
  w->largest = largest > w->largest ? largest : w->largest;
  w->samples += count;
  w->at = p + next;
  return reach == 64 && next > 0;
}

}  // namespace pgm_block

#endif
