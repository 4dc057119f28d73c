// The steps of log_value that its vector kernels repeat lane by lane: the
// constants, in the one place that all kernels take them from.
#ifndef OBRADA_LOG_VALUE_STEPS_HPP
#define OBRADA_LOG_VALUE_STEPS_HPP

#include <cstdint>
#include <cstring>

// log(2) in two parts; the high one ends in enough zero bits that k times
// it is exact for every exponent k of a double.
constexpr double kLn2High = 0x1.62e42fee00000p-1;
constexpr double kLn2Low = 0x1.a39ef35793c76p-33;

// The series of log1p(r) - r: r^2 (c2 + r (c3 + ... + r c8)), cn = (-1)^(n+1) / n.
constexpr double kC2 = -0.5;
constexpr double kC3 = 1.0 / 3.0;
constexpr double kC4 = -0.25;
constexpr double kC5 = 0.2;
constexpr double kC6 = -1.0 / 6.0;
constexpr double kC7 = 1.0 / 7.0;
constexpr double kC8 = -0.125;

// Bits of a double: the significand's, the top eight of them, one's
// exponent field, the smallest normal and infinity.
constexpr uint64_t kSignificand = 0x000fffffffffffffull;
constexpr int kIndexShift = 44;
constexpr uint64_t kOneExponent = 0x3ff0000000000000ull;
constexpr uint64_t kSmallestNormal = 0x0010000000000000ull;
constexpr uint64_t kInfinity = 0x7ff0000000000000ull;
// The high 26 bits of a significand: a part that multiplies a centre (at
// most 9 bits) exactly.
constexpr uint64_t kHigh26 = 0xfffffffff8000000ull;
// 2^52 + 1023 as the bits 0x4330000000000000 + the biased exponent make
// it: subtracting it from that double gives the exponent k exactly.
constexpr double kExponentBias = 0x1.00000000003ffp52;
constexpr uint64_t kTwo52 = 0x4330000000000000ull;

// A double's bits and back, without reading one type through the other.
inline uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

inline double double_of(uint64_t b) {
  double x;
  memcpy(&x, &b, sizeof x);
  return x;
}

#endif
