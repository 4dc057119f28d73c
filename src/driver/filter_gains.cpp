#include "filter_gains.hpp"

#include <cstddef>

void apply_filter(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                  int32_t order) {
  switch (type) {
    case IDEAL_LOW_PASS:
      ideal_low_pass(spectrum, grid, cutoff);
      break;
    case IDEAL_HIGH_PASS:
      ideal_high_pass(spectrum, grid, cutoff);
      break;
    case BUTTERWORTH_LOW_PASS:
      butterworth_low_pass(spectrum, grid, cutoff, order);
      break;
  }
}

void filter_gains(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order) {
  const size_t count = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  for (size_t i = 0; i < count; i++) {
    grid->data[i][0] = 1.0;
    grid->data[i][1] = 0.0;
  }
  apply_filter(grid->data, grid, type, cutoff, order);
}
