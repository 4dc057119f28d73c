// The gains as defined, one coefficient at a time: the yardstick of the fast
// paths in filters.cpp. A translation unit of its own, so that nothing of
// it is merged with their code.
#include <cmath>

#include "filters.hpp"

double gain_at_distance(FILTER_TYPE type, double d, float cutoff, int32_t order) {
  if (type == IDEAL_LOW_PASS) return d > cutoff ? 1.0 : 0.0;
  if (type == IDEAL_HIGH_PASS) return d < cutoff ? 1.0 : 0.0;
  // c^2 in single precision; when it is 0 the ratio is 0 everywhere, the
  // middle (d = 0) included.
  const float c2 = cutoff * cutoff;
  const double ratio = c2 == 0.0f ? 0.0 : c2 / (d * d);
  return 1.0 / (1.0 + std::pow(ratio, static_cast<double>(order)));
}

namespace {

// The gain of coefficient (x, y), as the header defines it, with nothing
// shared between coefficients. The fast paths must give the same bits.
double gain_by_definition(FILTER_TYPE type, const GRID* grid, int32_t x, int32_t y, float cutoff,
                          int32_t order) {
  const int32_t w = grid->width;
  const int32_t h = grid->height;
  return gain_at_distance(type, distance_from_middle(x - w / 2, y - h / 2, w, h), cutoff, order);
}

}  // namespace

void filter_by_definition(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                          int32_t order) {
  const size_t w = static_cast<size_t>(grid->width);
  for (int32_t y = 0; y < grid->height; y++) {
    for (int32_t x = 0; x < grid->width; x++) {
      double* c = spectrum[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
      const double g = gain_by_definition(type, grid, x, y, cutoff, order);
      c[0] *= g;
      c[1] *= g;
    }
  }
}
