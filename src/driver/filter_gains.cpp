/*
 * Fills a grid with ones, then has the filter scale them in place.
 */
#include "filter_gains.hpp"

#include <cstddef>

void filter_gains(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order) {
  const size_t count = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  for (size_t i = 0; i < count; i++) {
    grid->data[i][0] = 1.0;
    grid->data[i][1] = 0.0;
  }
  // Passed twice: as the spectrum, and for its size alone.
  apply_filter(grid->data, grid, type, cutoff, order);
}
