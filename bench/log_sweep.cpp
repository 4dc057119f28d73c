// obrada-spektar's logarithm against the C library's over a wide sweep:
// random bit patterns over every positive finite double, values just
// above and below 1, and 1 + m for magnitudes m up to 2^62, as the
// spectrum gives them. Prints, per part, how many values were tried, how
// many differ from the C library's (in ulps: 0, 1, more) and the kernels'
// agreement with the portable code.
// Usage: log_sweep [MILLIONS] (per part; default 100)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "log_value.hpp"
#include "log_value_steps.hpp"

namespace {

int64_t ordered(double x) {
  const int64_t i = static_cast<int64_t>(bits_of(x));
  return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
}

struct Part {
  const char* name;
  uint64_t values = 0, one = 0, more = 0;
};

uint64_t state = 0x2545f4914f6cdd1dull;
uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

void check(double y, Part* p) {
  const int64_t d = ordered(log_value(y)) - ordered(std::log(y));
  p->values++;
  if (d == 1 || d == -1) {
    p->one++;
  } else if (d != 0) {
    p->more++;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = static_cast<uint64_t>(argc > 1 ? atof(argv[1]) * 1e6 : 1e8);
  Part parts[3] = {{"every positive finite double (random bits)"},
                   {"1 +- 2^-k, k = 1 .. 60"},
                   {"1 + m, m up to 2^62 (the spectrum's)"}};
  for (uint64_t i = 0; i < n; i++) {
    double y;
    const uint64_t b = next() >> 1;
    memcpy(&y, &b, sizeof y);
    if (y < std::numeric_limits<double>::infinity()) check(y, &parts[0]);
    const double t = std::ldexp(static_cast<double>(next() >> 11), -53 - static_cast<int>(i % 60));
    check(i % 2 ? 1.0 + t : 1.0 - t / 2, &parts[1]);
    check(1.0 + std::ldexp(static_cast<double>(next() >> 11), -53 + static_cast<int>(i % 116)),
          &parts[2]);
  }
  printf(
      "| inputs | values | equal to the C library's | 1 ulp apart | further "
      "|\n|---|---|---|---|---|\n");
  for (const Part& p : parts) {
    printf("| %s | %llu | %llu | %llu | %llu |\n", p.name,
           static_cast<unsigned long long>(p.values),
           static_cast<unsigned long long>(p.values - p.one - p.more),
           static_cast<unsigned long long>(p.one), static_cast<unsigned long long>(p.more));
  }
  // The kernels against the portable code on the spectrum's kind of input.
  const size_t m = size_t{1} << 22;
  std::vector<double> c(2 * m), want(m), got(m);
  for (double& v : c) v = std::ldexp(static_cast<double>(static_cast<int64_t>(next())), -40);
  const auto* from = reinterpret_cast<const double(*)[2]>(c.data());
  log_magnitudes(from, m, want.data(), LOG_PORTABLE);
  for (LOG_KERNEL k : {LOG_AVX2, LOG_AVX512}) {
    if (!log_kernel_available(k)) {
      printf("\nkernel %s: not on this CPU\n", k == LOG_AVX2 ? "AVX2" : "AVX-512");
      continue;
    }
    log_magnitudes(from, m, got.data(), k);
    printf("\nkernel %s: %s the portable code's bits on %zu magnitudes\n",
           k == LOG_AVX2 ? "AVX2" : "AVX-512",
           memcmp(got.data(), want.data(), m * sizeof(double)) == 0 ? "all" : "NOT", m);
  }
  return 0;
}
