// The value of a short decimal number, computed from eight bytes at once
// without a branch per digit: the reader's portable token fast path
// (pgm_read.cpp) and its vector kernels (pgm_read_block.hpp) both convert
// their numbers of up to eight digits with it.
//
// Eight bytes loaded into a uint64_t stand in the order of the machine's
// loads: the first byte lowest on a little-endian machine (x86-64, arm64,
// i386), highest on a big-endian one (s390x). The word arithmetic here is
// written for either order, chosen by a template argument; the reader uses
// the machine's own order, in which the load is a plain load, and its
// tests run the other order too (READ_PORTABLE_SWAPPED), so that the
// arithmetic a big-endian machine runs is checked on every machine.
#ifndef OBRADA_EIGHT_DIGITS_HPP
#define OBRADA_EIGHT_DIGITS_HPP

#include <cstdint>
#include <cstring>

// Where the first of eight bytes stands in the word they make.
enum WORD_ORDER {
  FIRST_BYTE_LOWEST,   // as a little-endian load gives it
  FIRST_BYTE_HIGHEST,  // as a big-endian load gives it
};

// The order of this machine's loads, known at compile time.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr WORD_ORDER kLoadOrder = FIRST_BYTE_LOWEST;
constexpr WORD_ORDER kSwappedOrder = FIRST_BYTE_HIGHEST;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr WORD_ORDER kLoadOrder = FIRST_BYTE_HIGHEST;
constexpr WORD_ORDER kSwappedOrder = FIRST_BYTE_LOWEST;
#else
#error "the reader's word arithmetic needs the machine's byte order (__BYTE_ORDER__)"
#endif

// The eight bytes at q as a word in `order`: a plain load in the machine's
// own order, a load and a byte swap in the other.
template <WORD_ORDER order>
inline __attribute__((always_inline)) uint64_t load_word(const unsigned char* q) {
  uint64_t word;
  memcpy(&word, q, 8);
  return order == kLoadOrder ? word : __builtin_bswap64(word);
}

// How many of the eight bytes of `word`, from the first on, are decimal
// digits (0 to 8). A byte is a digit when its high nibble is 3 and its low
// nibble plus 6 stays below 16. The sum is formed on the low nibbles alone,
// so that no carry crosses into another byte, whichever way the bytes
// stand.
template <WORD_ORDER order>
inline __attribute__((always_inline)) unsigned leading_digits(uint64_t word) {
  const uint64_t other =
      ((word & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
      (((word & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u);
  if (other == 0) return 8;
  const int bit = order == FIRST_BYTE_LOWEST ? __builtin_ctzll(other) : __builtin_clzll(other);
  return static_cast<unsigned>(bit) >> 3;
}

// The value of the decimal number whose `length` (1 to 8) digits start at
// q; the eight bytes from q must be readable. The shift leaves the digits
// alone in the word, the last digit at one end, the empty places read as
// leading zeros; then pairs, quads and all eight are combined. Always
// inlined: the kernels call it from code compiled for their own targets.
template <WORD_ORDER order>
inline __attribute__((always_inline)) uint32_t eight_digits(const unsigned char* q,
                                                            unsigned length) {
  const uint64_t word = load_word<order>(q);
  const unsigned empty = 8 * (8 - length);
  if (order == FIRST_BYTE_LOWEST) {
    // The first digit is the lowest byte. The digits move to the highest
    // bytes, the last one to the top; subtracting '0' from the bytes after
    // the number borrows only upward, so they never reach the digits, and
    // the shift drops them.
    uint64_t v = (word - 0x3030303030303030u) << empty;
    v = (v * 10) + (v >> 8);  // byte 2k: the pair of bytes 2k and 2k + 1
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<uint32_t>(v);
  }
  // The first digit is the highest byte. The digits move to the lowest
  // bytes, the last one to the bottom, before '0' is subtracted: the bytes
  // after the number would borrow from the digits above them. Byte k then
  // holds the digit of 10^k.
  uint64_t v = (word >> empty) - (0x3030303030303030u >> empty);
  v = (v * 10) + (v << 8);  // byte 2k + 1: the pair of 100^k
  v = (((v >> 8) & 0x000000FF000000FFu) * (10000 + (1ull << 32))) +
      (((v >> 24) & 0x000000FF000000FFu) * (1000000 + (100ull << 32)));
  return static_cast<uint32_t>(v >> 32);
}

// eight_digits in the machine's own order.
inline __attribute__((always_inline)) uint32_t eight_digits(const unsigned char* q,
                                                            unsigned length) {
  return eight_digits<kLoadOrder>(q, length);
}

#endif
