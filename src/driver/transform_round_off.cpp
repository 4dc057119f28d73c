#include "transform_round_off.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The solvers of FFTW 3.3 for prime lengths, as fftw_sprint_plan names
// them: "(dft-rader-151/is=2/os=2", "(dft-bluestein-89/180",
// "(dft-generic-13"; the length follows the name.
const char* const kPrimeSolvers[] = {"rader-", "bluestein-", "generic-"};

int64_t plan_prime_length(fftw_plan plan) {
  if (!plan) return 0;
  char* printed = fftw_sprint_plan(plan);
  if (!printed) return 0;
  const int64_t p = prime_algorithm_length(printed);
  free(printed);
  return p;
}

}  // namespace

int64_t prime_algorithm_length(const char* printed) {
  int64_t largest = 0;
  for (const char* solver : kPrimeSolvers) {
    const size_t n = strlen(solver);
    for (const char* at = strstr(printed, solver); at; at = strstr(at + n, solver)) {
      int64_t length = 0;
      const char* d = at + n;
      while (*d >= '0' && *d <= '9' && length < (int64_t{1} << 40))
        length = 10 * length + (*d++ - '0');
      if (length > largest) largest = length;
    }
  }
  return largest;
}

SAMPLE_SUMS sample_sums(const GRID* image) {
  const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  const double m = image->data[0][0];
  // The differences from the first sample, in four chains so that no
  // addition waits on the one before it; sample i goes to chain i % 4
  // whatever the vector width.
  double ds[4] = {0, 0, 0, 0}, dq[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; k++) {
      const double d = image->data[i + k][0] - m;
      ds[k] += d;
      dq[k] += d * d;
    }
  }
  for (int k = 0; i < n; i++, k++) {
    const double d = image->data[i][0] - m;
    ds[k] += d;
    dq[k] += d * d;
  }
  const double d_sum = (ds[0] + ds[1]) + (ds[2] + ds[3]);
  const double d_squares = (dq[0] + dq[1]) + (dq[2] + dq[3]);
  const double count = static_cast<double>(n);
  SAMPLE_SUMS r;
  r.sum = d_sum + count * m;
  r.squares = std::fmax(0.0, d_squares + 2.0 * m * d_sum + count * (m * m));
  r.beyond_mean = std::fmax(0.0, count * d_squares - d_sum * d_sum);
  return r;
}

double plan_error_growth(fftw_plan forward, fftw_plan backward, uint64_t count) {
  const double n = count < 2 ? 2.0 : static_cast<double>(count);
  const int64_t f = plan_prime_length(forward);
  const int64_t b = plan_prime_length(backward);
  const int64_t p = f > b ? f : b;
  return std::log2(n) + std::sqrt(static_cast<double>(p));
}

double transform_round_off(double growth, uint64_t count, double energy) {
  return DBL_EPSILON * growth * std::sqrt(static_cast<double>(count) * energy);
}
