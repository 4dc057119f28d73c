// The value of a short decimal number, computed from eight bytes at once
// without a branch per digit: the reader's portable token fast path
// (pgm_read.cpp) and its vector kernels (pgm_read_block.hpp) both convert
// their numbers of up to eight digits with it.
#ifndef OBRADA_EIGHT_DIGITS_HPP
#define OBRADA_EIGHT_DIGITS_HPP

#include <cstdint>
#include <cstring>

// The value of the decimal number whose `length` (1 to 8) digits start at
// q; the eight bytes from q must be readable. Loaded little-endian, the
// first digit is the lowest byte; the shift moves the digits to the highest
// bytes so that the empty places read as leading zeros, then pairs, quads
// and all eight are combined. Bytes after the number are shifted out;
// subtracting '0' from them borrows only upward, so they never reach the
// digits. Always inlined: the kernels call it from code compiled for their
// own targets.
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

#endif
