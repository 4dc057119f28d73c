#include "spectrum_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "filter_gains.hpp"

namespace {

// The scratch of one row: coefficients times their gains, and the row's
// logarithms.
struct ROW_SCRATCH {
  double (*scaled)[2];
  double* logs;
  double* gains;  // by distance from the middle column
};

// Puts a row of w values into picture row `to` (its real parts), value x
// at column (x + sx) mod w. The two runs keep the loops free of the modulo.
void place_row(const double* values, double (*to)[2], int32_t w, int32_t sx) {
  const int32_t first = w - sx;
  for (int32_t x = 0; x < first; x++) to[x + sx][0] = values[x];
  for (int32_t x = first; x < w; x++) to[x - first][0] = values[x];
}

// The plain spectrum: one logarithm for each coefficient of the half, which
// also serves its mirror (w - x, h - y), of the same magnitude.
double plain_logs(const fftw_complex* half, GRID* image, int32_t sx, int32_t sy, LOG_KERNEL log,
                  double* logs) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t row = w / 2 + 1;
  // Columns row .. w - 1 are the mirrors of columns w - row .. 1.
  const int32_t mirrored = w - row;
  double largest = 0.0;
  for (int32_t y = 0; y < h; y++) {
    const double m =
        log_magnitudes(half + static_cast<size_t>(y) * row, static_cast<size_t>(row), logs, log);
    largest = m > largest ? m : largest;
    const int32_t to_y = y + sy < h ? y + sy : y + sy - h;
    double(*to)[2] = image->data + static_cast<size_t>(to_y) * w;
    for (int32_t x = 0; x < row; x++) {
      const int32_t to_x = x + sx < w ? x + sx : x + sx - w;
      to[to_x][0] = logs[x];
    }
    const int32_t y2 = y == 0 ? 0 : h - y;
    const int32_t to_y2 = y2 + sy < h ? y2 + sy : y2 + sy - h;
    double(*to2)[2] = image->data + static_cast<size_t>(to_y2) * w;
    for (int32_t x = 1; x <= mirrored; x++) {
      const int32_t x2 = w - x;
      const int32_t to_x = x2 + sx < w ? x2 + sx : x2 + sx - w;
      to2[to_x][0] = logs[x];
    }
  }
  return largest;
}

// Row y of the full spectrum, each coefficient times its gain, taken from
// the half: columns past it from the mirror row's conjugates (whose
// imaginary part's sign the magnitude does not see).
void scaled_row(const fftw_complex* half, int32_t w, int32_t h, int32_t y, const double* gains,
                double (*scaled)[2]) {
  const int32_t row = w / 2 + 1;
  const int32_t hx = w / 2;
  const fftw_complex* own = half + static_cast<size_t>(y) * row;
  const fftw_complex* mirror = half + static_cast<size_t>(y == 0 ? 0 : h - y) * row;
  for (int32_t x = 0; x < w; x++) {
    const double g = gains[x < hx ? hx - x : x - hx];
    const double* c = x < row ? own[x] : mirror[w - x];
    scaled[x][0] = c[0] * g;
    scaled[x][1] = c[1] * g;
  }
}

// The filtered spectrum: every coefficient its own gain, so one logarithm
// each. Rows the same distance from the middle row share their gains, each
// computed once by the definition for a distance from the middle column.
double filtered_logs(const fftw_complex* half, GRID* image, int32_t sx, int32_t sy,
                     const SPECTRUM_FILTER* filter, LOG_KERNEL log, ROW_SCRATCH* s) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t hx = w / 2;
  const int32_t hy = h / 2;
  const int32_t ax_end = (hx > w - 1 - hx ? hx : w - 1 - hx) + 1;
  const int32_t ay_end = (hy > h - 1 - hy ? hy : h - 1 - hy) + 1;
  double largest = 0.0;
  for (int32_t ay = 0; ay < ay_end; ay++) {
    // As filter_by_definition takes them: the offsets over the sizes.
    const double fy = static_cast<double>(ay) / h;
    for (int32_t ax = 0; ax < ax_end; ax++) {
      const double fx = static_cast<double>(ax) / w;
      s->gains[ax] = gain_at_distance(filter->type, std::sqrt(fx * fx + fy * fy), filter->cutoff,
                                      filter->order);
    }
    for (int32_t side = 0; side < (ay == 0 ? 1 : 2); side++) {
      const int32_t y = side == 0 ? hy - ay : hy + ay;
      if (y < 0 || y >= h) continue;
      scaled_row(half, w, h, y, s->gains, s->scaled);
      const double m = log_magnitudes(s->scaled, static_cast<size_t>(w), s->logs, log);
      largest = m > largest ? m : largest;
      const int32_t to_y = y + sy < h ? y + sy : y + sy - h;
      place_row(s->logs, image->data + static_cast<size_t>(to_y) * w, w, sx);
    }
  }
  return largest;
}

}  // namespace

bool log_half_spectrum(const fftw_complex* half, GRID* image, FRAME frame,
                       const SPECTRUM_FILTER* filter, LOG_KERNEL log, double* largest) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t sx = frame.centred ? w / 2 : 0;
  const int32_t sy = frame.centred ? h / 2 : 0;
  const size_t n = static_cast<size_t>(w);
  ROW_SCRATCH s{};
  s.logs = static_cast<double*>(malloc(n * sizeof(double)));
  if (filter) {
    s.scaled = static_cast<double(*)[2]>(malloc(n * sizeof(double[2])));
    s.gains = static_cast<double*>(malloc(n * sizeof(double)));
  }
  const bool room = s.logs && (!filter || (s.scaled && s.gains));
  if (room) {
    *largest = filter ? filtered_logs(half, image, sx, sy, filter, log, &s)
                      : plain_logs(half, image, sx, sy, log, s.logs);
  }
  free(s.logs);
  free(s.scaled);
  free(s.gains);
  return room;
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
