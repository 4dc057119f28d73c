#include "spectrum_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "filter_gains.hpp"

namespace {

// Source row y goes to picture row (y + shift) mod h; along a row the
// first width - sx coefficients go to sx.., the rest to 0.. . The two
// runs keep the inner loops free of the modulo.
void log_row(const fftw_complex* from, double (*to)[2], int32_t width, int32_t sx) {
  const int32_t first = width - sx;
  for (int32_t x = 0; x < first; x++) {
    const double re = from[x][0];
    const double im = from[x][1];
    // log, not log1p: half the time, and the two differ only where |F| is
    // far below one level of the picture.
    to[x + sx][0] = std::log(1.0 + std::sqrt(re * re + im * im));
  }
  for (int32_t x = first; x < width; x++) {
    const double re = from[x][0];
    const double im = from[x][1];
    to[x - first][0] = std::log(1.0 + std::sqrt(re * re + im * im));
  }
}

}  // namespace

void log_magnitudes(const fftw_complex* spectrum, GRID* image, FRAME frame) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t sx = frame.centred ? w / 2 : 0;
  const int32_t sy = frame.centred ? h / 2 : 0;
  for (int32_t y = 0; y < h; y++) {
    const int32_t to_y = y + sy < h ? y + sy : y + sy - h;
    log_row(spectrum + static_cast<size_t>(y) * w, image->data + static_cast<size_t>(to_y) * w, w,
            sx);
  }
}

void centre_in_place(GRID* grid) {
  const size_t w = static_cast<size_t>(grid->width);
  const size_t h = static_cast<size_t>(grid->height);
  // As doubles, two to a sample: a right rotation by s samples is a left
  // one by n - s, so sample i lands at (i + s) mod n.
  double* all = &grid->data[0][0];
  const size_t sy = h / 2;
  std::rotate(all, all + 2 * (h - sy) * w, all + 2 * h * w);
  const size_t sx = w / 2;
  for (size_t y = 0; y < h; y++) {
    double* row = all + 2 * y * w;
    std::rotate(row, row + 2 * (w - sx), row + 2 * w);
  }
}

void gain_levels(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order, FRAME frame) {
  filter_gains(grid, type, cutoff, order);
  const size_t count = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  for (size_t i = 0; i < count; i++) grid->data[i][0] *= 255.0;
  if (frame.centred) centre_in_place(grid);
}
