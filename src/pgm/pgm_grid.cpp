#include <cstdint>
#include <cstdlib>

#include "huge_pages.hpp"
#include "pgm.hpp"

GRID* new_GRID(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Division form, so the product cannot overflow on the way to the check.
  if (static_cast<size_t>(width) > SIZE_MAX / sizeof(double[2]) / static_cast<size_t>(height)) {
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(double[2]);
  GRID* grid = static_cast<GRID*>(malloc(sizeof(GRID)));
  if (!grid) return nullptr;
  // A large image goes on huge pages: filling it would otherwise spend a
  // good part of the read in page faults.
  void* data = huge_page_malloc(bytes);
  if (!data) {
    free(grid);
    return nullptr;
  }
  grid->width = width;
  grid->height = height;
  grid->data = static_cast<double(*)[2]>(data);
  return grid;
}

void free_GRID(GRID* grid) {
  if (!grid) return;
  free(grid->data);
  free(grid);
}

double assign(double re, double im, char which) {
  return which == 'i' ? im : re;
}
