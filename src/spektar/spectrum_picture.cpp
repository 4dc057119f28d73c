#include "spectrum_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "filter_gains.hpp"

namespace {

// What one row of the half spectrum needs besides the record: a copy of the
// row, the coefficients times their gains, their logarithms, and the gains
// themselves, by distance from the middle row and column.
struct SCRATCH {
  double (*own)[2];
  double (*scaled)[2];
  double* logs;
  double* gains;  // [ay * ax_count + ax]
  int32_t ax_count;
};

// The gains of the filter for every distance (ax, ay) of a coefficient
// from the middle, each computed once by the definition, as
// filter_by_definition takes it: the offsets over the sizes. On a square
// image ax / w and ay / h are the same divisions and the sum commutes, so
// (ax, ay) and (ay, ax) have the same distance, bit for bit, and one gain.
void fill_gains(const SPECTRUM_FILTER* f, int32_t w, int32_t h, int32_t ay_count, SCRATCH* s) {
  const size_t n = static_cast<size_t>(s->ax_count);
  for (int32_t ay = 0; ay < ay_count; ay++) {
    const double fy2 = axis_square(ay, h);
    double* row = s->gains + static_cast<size_t>(ay) * n;
    int32_t ax = 0;
    if (w == h) {
      for (; ax < ay; ax++) row[ax] = s->gains[static_cast<size_t>(ax) * n + ay];
    }
    for (; ax < s->ax_count; ax++) {
      const double d = distance_of_squares(axis_square(ax, w), fy2);
      row[ax] = gain_at_distance(f->type, d, f->cutoff, f->order);
    }
  }
}

int32_t distance(int32_t i, int32_t middle) {
  return i < middle ? middle - i : i - middle;
}

// The values that row r of the half spectrum gives, into the imaginary
// parts of the record's row r: slots 0 .. row - 1 those of coefficients
// (x, r), slots row .. w - 1 those of their mirrors (w - x, h - r) for
// x = 1 .. w - row. Unfiltered, a coefficient and its mirror have one
// magnitude and one logarithm; filtered, each its own gain. Returns the
// largest magnitude.
double row_values(GRID* image, int32_t r, const SPECTRUM_FILTER* filter, LOG_KERNEL log,
                  SCRATCH* s) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t row = w / 2 + 1;
  const int32_t mirrored = w - row;
  // Copied first: the values written below cover this row's coefficients
  // (and those of later rows, already used).
  memcpy(s->own, image->data + static_cast<size_t>(r) * row, row * sizeof(double[2]));
  double largest = 0.0;
  double* values = s->logs;
  if (!filter) {
    largest = log_magnitudes(s->own, static_cast<size_t>(row), values, log);
    for (int32_t x = 1; x <= mirrored; x++) values[row + x - 1] = values[x];
  } else {
    const int32_t hx = w / 2;
    const int32_t hy = h / 2;
    const int32_t r2 = r == 0 ? 0 : h - r;
    const double* gains = s->gains + static_cast<size_t>(distance(r, hy)) * s->ax_count;
    const double* gains2 = s->gains + static_cast<size_t>(distance(r2, hy)) * s->ax_count;
    // The ideal filters by name: a filter added later takes the general
    // path below.
    if (filter->type == IDEAL_LOW_PASS || filter->type == IDEAL_HIGH_PASS) {
      // An ideal filter's gains are 1 or 0, so the value of G F is the
      // plain one times G, bit for bit (1 L is L; 0 L and log(1 + |0 F|)
      // are both +0): one logarithm per mirrored pair again. The largest
      // kept magnitude is the square root of the largest kept square, as
      // the square root is monotonic.
      log_magnitudes(s->own, static_cast<size_t>(row), values, log);
      double top = 0.0;
      for (int32_t x = 1; x <= mirrored; x++) {
        const double g = gains2[distance(w - x, hx)];
        values[row + x - 1] = values[x] * g;
        const double q = s->own[x][0] * s->own[x][0] + s->own[x][1] * s->own[x][1];
        top = g != 0.0 && q > top ? q : top;
      }
      for (int32_t x = 0; x < row; x++) {
        const double g = gains[distance(x, hx)];
        values[x] *= g;
        const double q = s->own[x][0] * s->own[x][0] + s->own[x][1] * s->own[x][1];
        top = g != 0.0 && q > top ? q : top;
      }
      largest = std::sqrt(top);
      double(*to)[2] = image->data + static_cast<size_t>(r) * w;
      for (int32_t x = 0; x < w; x++) to[x][1] = values[x];
      return largest;
    }
    // G F as obrada's filter takes it, re and im each times G (the mirror
    // is the conjugate: the sign of im does not reach the magnitude).
    for (int32_t x = 0; x < row; x++) {
      const double g = gains[distance(x, hx)];
      s->scaled[x][0] = s->own[x][0] * g;
      s->scaled[x][1] = s->own[x][1] * g;
    }
    for (int32_t x = 1; x <= mirrored; x++) {
      const double g = gains2[distance(w - x, hx)];
      s->scaled[row + x - 1][0] = s->own[x][0] * g;
      s->scaled[row + x - 1][1] = s->own[x][1] * g;
    }
    largest = log_magnitudes(s->scaled, static_cast<size_t>(w), values, log);
  }
  double(*to)[2] = image->data + static_cast<size_t>(r) * w;
  for (int32_t x = 0; x < w; x++) to[x][1] = values[x];
  return largest;
}

// The values, held in the imaginary parts by row_values, into the real
// parts at their places in the picture: coefficient (x, y) at
// ((x + sx) mod w, (y + sy) mod h). `line` holds a row of w values.
void place_values(GRID* image, int32_t sx, int32_t sy, double* line) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t row = w / 2 + 1;
  for (int32_t y = 0; y < h; y++) {
    const double(*own)[2] = image->data + static_cast<size_t>(y) * w;
    const double(*mirror)[2] = image->data + static_cast<size_t>(y == 0 ? 0 : h - y) * w;
    for (int32_t x = 0; x < row; x++) line[x] = own[x][1];
    // Column x >= row is the mirror of w - x, in the mirror row's slot
    // row + (w - x) - 1.
    for (int32_t x = row; x < w; x++) line[x] = mirror[w + row - 1 - x][1];
    const int32_t to_y = y + sy < h ? y + sy : y + sy - h;
    double(*to)[2] = image->data + static_cast<size_t>(to_y) * w;
    const int32_t first = w - sx;
    for (int32_t x = 0; x < first; x++) to[x + sx][0] = line[x];
    for (int32_t x = first; x < w; x++) to[x - first][0] = line[x];
  }
}

}  // namespace

bool log_half_spectrum(GRID* image, FRAME frame, const SPECTRUM_FILTER* filter, LOG_KERNEL log,
                       double* largest) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const size_t n = static_cast<size_t>(w);
  SCRATCH s{};
  s.own = static_cast<double(*)[2]>(malloc((n / 2 + 1) * sizeof(double[2])));
  s.logs = static_cast<double*>(malloc(n * sizeof(double)));
  const int32_t ay_count = h - h / 2 > h / 2 ? h - h / 2 : h / 2 + 1;
  s.ax_count = w - w / 2 > w / 2 ? w - w / 2 : w / 2 + 1;
  if (filter) {
    s.scaled = static_cast<double(*)[2]>(malloc(n * sizeof(double[2])));
    s.gains = static_cast<double*>(
        malloc(static_cast<size_t>(ay_count) * static_cast<size_t>(s.ax_count) * sizeof(double)));
  }
  const bool room = s.own && s.logs && (!filter || (s.scaled && s.gains));
  if (room) {
    if (filter) fill_gains(filter, w, h, ay_count, &s);
    double top = 0.0;
    // From the last row up: row r's values cover the coefficients of rows
    // r and later only.
    for (int32_t r = h - 1; r >= 0; r--) {
      const double m = row_values(image, r, filter, log, &s);
      top = m > top ? m : top;
    }
    place_values(image, frame.centred ? w / 2 : 0, frame.centred ? h / 2 : 0, s.logs);
    *largest = top;
  }
  free(s.own);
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
