// obrada-spektar's logarithm: within 1 ulp of the C library's over a wide
// sweep of inputs, its special values, its table, and every kernel giving
// the portable code's bits.
#include "log_value.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "log_table.hpp"
#include "log_value_steps.hpp"

namespace {

// Doubles between a and b (both finite): the distance in ulps, across a
// power of two and across zero.
uint64_t ulps_between(double a, double b) {
  const auto ordered = [](double x) {
    const int64_t i = static_cast<int64_t>(bits_of(x));
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
  };
  const int64_t d = ordered(a) - ordered(b);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

// A fixed generator, so that a failure names the same input every time.
struct Bits {
  uint64_t s = 0x9e3779b97f4a7c15ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

struct Sweep {
  uint64_t values = 0;
  uint64_t differ = 0;
  uint64_t worst = 0;
  double worst_at = 0;
  // The bits of every value, folded in order: the same on every machine.
  uint64_t folded = 0;
};

void check(double y, Sweep* s) {
  const double mine = log_value(y);
  const double libc = std::log(y);
  const uint64_t d = ulps_between(mine, libc);
  s->values++;
  s->differ += d != 0;
  s->folded = s->folded * 1000003u ^ bits_of(mine);
  if (d > s->worst) {
    s->worst = d;
    s->worst_at = y;
  }
}

// Every kind of positive finite double: random bit patterns over the whole
// range, values just above and below 1 (where log is small and its
// relative error shows), the edges of every table interval, the values the
// spectrum gives (1 + a magnitude up to 2^62), subnormals and the extremes.
TEST(LogValue, WithinOneUlpOfTheCLibrary) {
  Sweep s;
  Bits r;
  for (int i = 0; i < 1000000; i++) {
    const double y = double_of(r.next() >> 1);
    if (y < std::numeric_limits<double>::infinity()) check(y, &s);
  }
  for (int i = 0; i < 400000; i++) {
    const double t =
        std::ldexp(static_cast<double>(r.next() >> 11), -53 - static_cast<int>(i % 60));
    check(1.0 + t, &s);
    check(1.0 - t / 2, &s);
    check(1.0 + std::ldexp(static_cast<double>(r.next() >> 11), -53 + static_cast<int>(i % 63)),
          &s);
  }
  for (int j = 0; j < 256; j++) {
    const double edge = 1.0 + j / 256.0;
    for (int e : {-1022, -3, -1, 0, 1, 40, 1023}) {
      for (double y : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 2.0)}) {
        if (y >= 1.0 && y < 2.0) check(std::ldexp(y, e), &s);
      }
    }
  }
  for (double y : {DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN / 3, 1.0, 2.0, 0.5,
                   std::sqrt(2.0), M_E}) {
    check(y, &s);
  }
  EXPECT_LE(s.worst, 1u) << "at " << s.worst_at;
  // Nearly always the very same double, as both are (nearly) correctly
  // rounded. The C library of 32-bit x86 takes the x87 unit's logarithm,
  // which misses the correct rounding far more often (in 0.3 % of these
  // values), so there the count says nothing of ours.
#if !defined(__i386__)
  EXPECT_LT(s.differ, s.values / 1000) << s.differ << " of " << s.values;
#endif
  // The same bits on every machine, in any byte order: x86-64, i386, arm64
  // and s390x give this.
  EXPECT_EQ(s.folded, 0x3bd7d191eb395519ull) << std::hex << s.folded;
}

TEST(LogValue, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(log_value(1.0), 0.0);
  EXPECT_FALSE(std::signbit(log_value(1.0)));
  EXPECT_EQ(log_value(0.0), -inf);
  EXPECT_EQ(log_value(-0.0), -inf);
  EXPECT_EQ(log_value(inf), inf);
  EXPECT_TRUE(std::isnan(log_value(-1.0)));
  EXPECT_TRUE(std::isnan(log_value(-inf)));
  EXPECT_TRUE(std::isnan(log_value(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(log_value(-DBL_TRUE_MIN)));
}

// The table: each centre lies in (or on the edge of) its interval, has at
// most 9 significant bits (so m - c is exact), is at most 1/256 from every
// m it serves (1/512 for the halved), and its logarithm is carried to far
// more than a double's precision.
TEST(LogValue, TableEntries) {
  for (int j = 0; j < 256; j++) {
    const LOG_ENTRY& e = kLogTable[j];
    const bool halved = j >= kLogHalvedFrom;
    const double lo = (1.0 + j / 256.0) / (halved ? 2 : 1);
    const double hi = (1.0 + (j + 1) / 256.0) / (halved ? 2 : 1);
    EXPECT_LE(std::fabs(e.centre - lo), 1.0 / 256) << j;
    EXPECT_LE(std::fabs(e.centre - hi), 1.0 / 256) << j;
    EXPECT_EQ(bits_of(e.centre) & ((uint64_t{1} << 44) - 1), 0u) << j;
    const long double want = logl(static_cast<long double>(e.centre));
    const long double got = static_cast<long double>(e.high) + e.low;
    EXPECT_LE(fabsl(got - want), 0x1p-62L * fabsl(want) + 0x1p-120L) << j;
    EXPECT_EQ(e.high, static_cast<double>(want)) << j;
  }
}

// Coefficients that exercise every lane and every tail: zero, tiny,
// ordinary, huge and non-finite magnitudes (a group with such a lane takes
// the portable code), and lengths that leave every remainder.
std::vector<double> coefficients(size_t n) {
  Bits r;
  std::vector<double> c(2 * n);
  for (size_t i = 0; i < 2 * n; i++) {
    const double v = std::ldexp(static_cast<double>(static_cast<int64_t>(r.next())),
                                -static_cast<int>(r.next() % 130));
    c[i] = v;
  }
  const double specials[] = {0.0,
                             -0.0,
                             1e-300,
                             DBL_TRUE_MIN,
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  for (size_t i = 0; i < sizeof specials / sizeof specials[0] && 37 * i + 1 < 2 * n; i++) {
    c[37 * i] = specials[i];
    c[37 * i + 1] = i % 2 ? specials[i] : 0.0;
  }
  return c;
}

class LogKernels : public ::testing::TestWithParam<LOG_KERNEL> {};

TEST_P(LogKernels, SameBitsAsThePortableCode) {
  if (!log_kernel_available(GetParam())) GTEST_SKIP() << "this CPU cannot run the kernel";
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{9},
                   size_t{15}, size_t{17}, size_t{1000}, size_t{4099}}) {
    const std::vector<double> c = coefficients(n);
    const auto* from = reinterpret_cast<const double(*)[2]>(c.data());
    std::vector<double> want(n + 1, 7.0), got(n + 1, 7.0);
    const double want_largest = log_magnitudes(from, n, want.data(), LOG_PORTABLE);
    const double got_largest = log_magnitudes(from, n, got.data(), GetParam());
    EXPECT_EQ(bits_of(got_largest), bits_of(want_largest)) << n;
    for (size_t i = 0; i <= n; i++) {
      // NaN's payload aside: the same bits.
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << n << " at " << i;
      } else {
        EXPECT_EQ(bits_of(got[i]), bits_of(want[i])) << n << " at " << i;
      }
    }
    EXPECT_EQ(got[n], 7.0) << "wrote past the end, " << n;
  }
}

// The portable code is log_value of 1 + |F|, and the largest |F| skips NaN.
TEST_P(LogKernels, LogOfOnePlusTheMagnitude) {
  if (!log_kernel_available(GetParam())) GTEST_SKIP() << "this CPU cannot run the kernel";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double c[][2] = {{3, 4},  {0, 0}, {-5, 12}, {nan, 1}, {1e-20, 0},
                         {0, -8}, {6, 8}, {1, 1},   {2, 0}};
  double out[9];
  EXPECT_EQ(log_magnitudes(c, 9, out, GetParam()), 13.0);
  EXPECT_EQ(out[0], log_value(6.0));
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], log_value(14.0));
  EXPECT_TRUE(std::isnan(out[3]));
  EXPECT_EQ(out[4], 0.0);  // 1 + 1e-20 is 1
  EXPECT_EQ(out[5], log_value(9.0));
  EXPECT_EQ(out[7], log_value(1.0 + std::sqrt(2.0)));
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, LogKernels,
                         ::testing::Values(LOG_PORTABLE, LOG_AVX2, LOG_AVX512),
                         [](const ::testing::TestParamInfo<LOG_KERNEL>& i) {
                           return std::string(i.param == LOG_PORTABLE ? "Portable"
                                              : i.param == LOG_AVX2   ? "Avx2"
                                                                      : "Avx512");
                         });

// The kernels a CPU may run: each needs all of its features.
TEST(LogKernelChoice, ByTheFeatures) {
  const CPU_FEATURES avx2 = CPU_AVX | CPU_AVX2;
  EXPECT_TRUE(log_kernel_allowed(0, LOG_PORTABLE));
  EXPECT_FALSE(log_kernel_allowed(CPU_AVX2, LOG_AVX2));
  EXPECT_TRUE(log_kernel_allowed(avx2, LOG_AVX2));
  EXPECT_FALSE(log_kernel_allowed(avx2, LOG_AVX512));
  EXPECT_FALSE(log_kernel_allowed(CPU_AVX512F | CPU_AVX512BW, LOG_AVX512));
  EXPECT_TRUE(log_kernel_allowed(avx2 | CPU_AVX512F, LOG_AVX512));
  EXPECT_TRUE(log_kernel_available(fastest_log_kernel()));
}

}  // namespace
