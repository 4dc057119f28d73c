#include "log_value.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "log_table.hpp"
#include "log_value_kernels.hpp"
#include "log_value_steps.hpp"

namespace {

// log_value of 2^shift y, y positive, normal and finite, step by step as
// the kernels take them (with shift 0, which adds nothing: k + 0 is k).
double log_normal(double y, double shift) {
  const uint64_t bits = bits_of(y);
  const uint64_t exponent = bits >> 52;
  const uint64_t j = (bits >> kIndexShift) & 0xff;
  const uint64_t halved = j >= kLogHalvedFrom ? 1 : 0;
  // m in [1, 2), or m / 2 in [0.707, 1) with the exponent one higher.
  const double m = double_of(((bits & kSignificand) | kOneExponent) - (halved << 52));
  const double k = (double_of(kTwo52 + exponent + halved) - kExponentBias) + shift;
  const LOG_ENTRY& e = kLogTable[j];
  const double c = e.centre;
  const double f = m - c;
  const double r = f / c;
  // The division's remainder, exactly: r's high part times c is exact, and
  // so is each subtraction (the result fits in a double).
  const double r_high = double_of(bits_of(r) & kHigh26);
  const double r_rest = r - r_high;
  const double remainder = (f - r_high * c) - r_rest * c;
  const double r_low = remainder / c;
  // k log(2) + log(c) + r, in two doubles (two-sums).
  const double a = k * kLn2High;
  const double s1 = a + e.high;
  const double t1 = s1 - a;
  const double e1 = (a - (s1 - t1)) + (e.high - t1);
  const double s2 = s1 + r;
  const double t2 = s2 - s1;
  const double e2 = (s1 - (s2 - t2)) + (r - t2);
  const double series =
      r * r * (kC2 + r * (kC3 + r * (kC4 + r * (kC5 + r * (kC6 + r * (kC7 + r * kC8))))));
  const double low = ((e1 + e2) + (k * kLn2Low + e.low)) + (r_low + series);
  return s2 + low;
}

}  // namespace

double log_value(double y) {
  const uint64_t bits = bits_of(y);
  if (bits - kSmallestNormal < kInfinity - kSmallestNormal) return log_normal(y, 0.0);
  if (y == 0.0) return -std::numeric_limits<double>::infinity();
  if (!(y > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  if (y == std::numeric_limits<double>::infinity()) return y;
  // Subnormal: scaled into the normal range, exactly.
  return log_normal(y * 0x1p54, -54.0);
}

double log_magnitudes_portable(const double (*from)[2], size_t n, double* to) {
  double largest = 0.0;
  for (size_t i = 0; i < n; i++) {
    const double re = from[i][0];
    const double im = from[i][1];
    const double m = std::sqrt(re * re + im * im);
    largest = m > largest ? m : largest;
    to[i] = log_value(1.0 + m);
  }
  return largest;
}

bool log_kernel_allowed(CPU_FEATURES cpu, LOG_KERNEL kernel) {
  // The kernels' doubles are AVX instructions, their integers AVX2 ones;
  // the wider one is built on the narrower's.
  constexpr CPU_FEATURES kAvx2Needs = CPU_AVX | CPU_AVX2;
  constexpr CPU_FEATURES kAvx512Needs = kAvx2Needs | CPU_AVX512F;
  switch (kernel) {
    case LOG_PORTABLE:
      return true;
    case LOG_AVX2:
      return (cpu & kAvx2Needs) == kAvx2Needs;
    case LOG_AVX512:
      return (cpu & kAvx512Needs) == kAvx512Needs;
  }
  return false;
}

bool log_kernel_available(LOG_KERNEL kernel) {
  if (kernel == LOG_PORTABLE) return true;
#if defined(__x86_64__)
  return log_kernel_allowed(cpu_features(), kernel);
#else
  return false;  // the vector kernels are not in this build
#endif
}

LOG_KERNEL fastest_log_kernel() {
  if (log_kernel_available(LOG_AVX512)) return LOG_AVX512;
  if (log_kernel_available(LOG_AVX2)) return LOG_AVX2;
  return LOG_PORTABLE;
}

double log_magnitudes(const double (*from)[2], size_t n, double* to, LOG_KERNEL kernel) {
#if defined(__x86_64__)
  if (kernel == LOG_AVX512) return log_magnitudes_avx512(from, n, to);
  if (kernel == LOG_AVX2) return log_magnitudes_avx2(from, n, to);
#else
  (void)kernel;
#endif
  return log_magnitudes_portable(from, n, to);
}
