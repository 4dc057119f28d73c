// The part of the reader's vector kernels that is the same for every
// instruction set: given which bytes of a 64-byte block are digits and which
// are white space, convert the numbers the block proves whole. Included
// only by the kernels' files, whose target attributes it then inherits when
// inlined.
#ifndef OBRADA_PGM_READ_BLOCK_HPP
#define OBRADA_PGM_READ_BLOCK_HPP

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

}  // namespace pgm_block

#endif
