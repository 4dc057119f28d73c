#include "filters.hpp"

#include <cmath>
#include <cstdlib>

namespace {

// Each distance serves the up to four coefficients (hx +- ax, hy +- ay),
// and the results are bit for bit those of filter_by_definition.

// The one or two rows hy - ay and hy + ay; returns how many there are.
int rows_at(fftw_complex* spectrum, const GRID* grid, int32_t ay, fftw_complex* rows[2]) {
  const size_t w = static_cast<size_t>(grid->width);
  const int32_t hy = grid->height / 2;
  rows[0] = spectrum + static_cast<size_t>(hy - ay) * w;
  if (ay == 0 || hy + ay >= grid->height) return 1;
  rows[1] = spectrum + static_cast<size_t>(hy + ay) * w;
  return 2;
}

// Multiplies the coefficients (hx - ax, row) and (hx + ax, row) by
// gain[k * stride], for ax = ax0 + k, k < n.
void scale_columns(fftw_complex* row, const GRID* grid, int32_t ax0, int32_t n, const double* gain,
                   size_t stride) {
  const int32_t w = grid->width;
  const int32_t hx = w / 2;
  for (int32_t k = 0; k < n; k++) {
    const double g = gain[k * stride];
    // x * 1 is x: a kept coefficient is not even loaded.
    if (g == 1.0) continue;
    const int32_t ax = ax0 + k;
    double* left = row[hx - ax];
    left[0] *= g;
    left[1] *= g;
    if (ax > 0 && hx + ax < w) {
      double* right = row[hx + ax];
      right[0] *= g;
      right[1] *= g;
    }
  }
}

// The same for both rows hy - ay and hy + ay.
void scale_rows(fftw_complex* spectrum, const GRID* grid, int32_t ay, int32_t ax0, int32_t n,
                const double* gain, size_t stride) {
  fftw_complex* rows[2];
  const int nrows = rows_at(spectrum, grid, ay, rows);
  for (int r = 0; r < nrows; r++) scale_columns(rows[r], grid, ax0, n, gain, stride);
}

// On a square image fx(a) and fy(a) are the same division, and the sum in
// d is commutative, so d(ax, ay) == d(ay, ax) bit for bit: each gain off
// the diagonal serves eight coefficients. The pairs are taken in bands of
// kBand rows. A band's table holds the gains of its rows from column ay0
// on: left of the diagonal block they come from the band's own upper
// triangle, beyond it from the formula. The table then scales the band's
// rows from column ay0 on, streaming along them, and, read down its
// columns, the kBand columns ay0.. of every later row. Every coefficient
// is reached once: (ax, ay) with ax >= ay0 by the band of ay, the rest by
// the band of ax. Returns false, having touched nothing, when memory for
// the table runs out.
constexpr int32_t kBand = 64;

template <typename GAINS>
bool scale_square(fftw_complex* spectrum, const GRID* grid, GAINS gains) {
  const int32_t w = grid->width;
  const int32_t half = w / 2;
  const size_t columns = static_cast<size_t>(half) + 1;
  double* table = static_cast<double*>(malloc((kBand + 1) * columns * sizeof(double)));
  if (!table) return false;
  // fx^2, the same as fy^2, for every a.
  double* f2 = table + kBand * columns;
  for (int32_t a = 0; a <= half; a++) {
    f2[a] = axis_square(a, w);
  }
  for (int32_t ay0 = 0; ay0 <= half; ay0 += kBand) {
    const int32_t rows = half + 1 - ay0 < kBand ? half + 1 - ay0 : kBand;
    const size_t stride = columns - ay0;
    for (int32_t r = 0; r < rows; r++) {
      double* g = table + r * stride;
      // Below the diagonal: the transposed gain, from an earlier row.
      for (int32_t c = 0; c < r; c++) g[c] = table[c * stride + r];
      for (size_t c = r; c < stride; c++) g[c] = distance_of_squares(f2[ay0 + c], f2[ay0 + r]);
      gains(g + r, static_cast<int32_t>(stride - r));
    }
    for (int32_t r = 0; r < rows; r++) {
      scale_rows(spectrum, grid, ay0 + r, ay0, static_cast<int32_t>(stride), table + r * stride, 1);
    }
    for (int32_t ax = ay0 + rows; ax <= half; ax++) {
      scale_rows(spectrum, grid, ax, ay0, rows, table + (ax - ay0), stride);
    }
  }
  free(table);
  return true;
}

// Row by row, in blocks of kBlock gains, each serving the up to four
// coefficients (hx +- ax, hy +- ay). Off the square the distances share
// too few gains for another mirror to pay for the packing it needs.
constexpr int32_t kBlock = 4096;

template <typename GAINS>
void scale_by_rows(fftw_complex* spectrum, const GRID* grid, GAINS gains) {
  const int32_t w = grid->width;
  const int32_t h = grid->height;
  const int32_t hx = w / 2;
  double block[kBlock];
  // fx^2 of the block's columns: computed once when one block spans the
  // row, as it does up to 8191 columns.
  double fx2[kBlock];
  const bool one_block = hx + 1 <= kBlock;
  if (one_block) {
    for (int32_t ax = 0; ax <= hx; ax++) fx2[ax] = axis_square(ax, w);
  }
  for (int32_t ay = 0; ay <= h / 2; ay++) {
    const double fy2 = axis_square(ay, h);
    for (int32_t ax0 = 0; ax0 <= hx; ax0 += kBlock) {
      const int32_t n = hx + 1 - ax0 < kBlock ? hx + 1 - ax0 : kBlock;
      if (!one_block) {
        for (int32_t k = 0; k < n; k++) fx2[k] = axis_square(ax0 + k, w);
      }
      for (int32_t k = 0; k < n; k++) block[k] = distance_of_squares(fx2[k], fy2);
      gains(block, n);
      scale_rows(spectrum, grid, ay, ax0, n, block, 1);
    }
  }
}

// Multiplies every coefficient by its gain. gains(g, n) turns the
// distances g[0 .. n) into their gains in place; in blocks, so that the
// steps without a call vectorise (square roots and quotients are correctly
// rounded in any width). `mirror`: the gain is dear enough to be worth
// the square's eight-fold mirror.
template <typename GAINS>
void scale_spectrum(fftw_complex* spectrum, const GRID* grid, GAINS gains, bool mirror) {
  if (mirror && grid->width == grid->height && scale_square(spectrum, grid, gains)) return;
  scale_by_rows(spectrum, grid, gains);
}

// Gain 0 for columns [from, to) of a row. x * 0 rather than a stored 0, so
// that every bit (the sign of a zero included) is what the gain gives.
void zero_columns(fftw_complex* row, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; x++) {
    row[x][0] *= 0.0;
    row[x][1] *= 0.0;
  }
}

// The ideal filters, gain 1 or 0. Along a row d never decreases as ax grows
// (every step of the formula is monotonic), so whether a coefficient is
// zeroed changes once along ax: the boundary is found by bisection, with
// the same comparison the gain makes, and only the zeroed coefficients are
// touched.
//   low-pass  (keep_far): kept when d > c, zeroed for ax below the boundary
//   high-pass:            kept when d < c, zeroed from the boundary on
void ideal_filter(fftw_complex* spectrum, const GRID* grid, double c, bool keep_far) {
  const int32_t w = grid->width;
  const int32_t hx = w / 2;
  for (int32_t ay = 0; ay <= grid->height / 2; ay++) {
    const double fy2 = axis_square(ay, grid->height);
    // The first ax in [0, hx] (or hx + 1) from which on the comparison
    // turns: d > c for low-pass, !(d < c) for high-pass.
    int32_t lo = 0;
    int32_t hi = hx + 1;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const double d = distance_of_squares(axis_square(mid, w), fy2);
      if (keep_far ? d > c : !(d < c)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    fftw_complex* rows[2];
    const int nrows = rows_at(spectrum, grid, ay, rows);
    for (int r = 0; r < nrows; r++) {
      if (keep_far) {
        // ax < lo: the columns hx - lo + 1 .. hx + lo - 1.
        zero_columns(rows[r], hx - lo + 1, hx + lo < w ? hx + lo : w);
      } else {
        // ax >= lo: columns 0 .. hx - lo and hx + max(lo, 1) .. w - 1.
        zero_columns(rows[r], 0, hx - lo + 1);
        zero_columns(rows[r], hx + (lo > 1 ? lo : 1), w);
      }
    }
  }
}

}  // namespace

void ideal_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff) {
  // Far from the middle means low frequency: those are the ones kept.
  ideal_filter(spectrum, grid, cutoff, true);
}

void ideal_high_pass(fftw_complex* spectrum, const GRID* grid, float cutoff) {
  ideal_filter(spectrum, grid, cutoff, false);
}

void butterworth_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff, int32_t order) {
  // c^2 in single precision, like the cutoff. When it is 0 the ratio is 0
  // everywhere, the middle included, where 0 / 0 would spread NaN over the
  // whole image.
  const float c2 = cutoff * cutoff;
  const auto ratios = [c2](double* g, int32_t n) {
    if (c2 == 0.0f) {
      for (int32_t k = 0; k < n; k++) g[k] = 0.0;
    } else {
      for (int32_t k = 0; k < n; k++) g[k] = c2 / (g[k] * g[k]);
    }
  };
  if (order == 0) {
    // pow(r, 0) is 1 for every r, infinities and quiet NaNs included. Not
    // for a signalling NaN (pow returns a NaN then), but r is the result of
    // arithmetic, which never makes one.
    const auto half = [](double* g, int32_t n) {
      for (int32_t k = 0; k < n; k++) g[k] = 0.5;
    };
    scale_spectrum(spectrum, grid, half, false);
  } else if (order == 1) {
    // pow(r, 1) is r. An accuracy of one ulp would not show it, as r's
    // neighbours lie within one ulp too: the tests check it of the library's
    // pow (FilterGains.PowToTheFirstIsTheRatio).
    const auto first = [ratios](double* g, int32_t n) {
      ratios(g, n);
      for (int32_t k = 0; k < n; k++) g[k] = 1.0 / (1.0 + g[k]);
    };
    scale_spectrum(spectrum, grid, first, false);
  } else {
    // n stays a value known only at run time: the compiler turns
    // pow(r, 2.0) into r * r, which differs from pow in the last bit for
    // some ratios. pow is most of the cost, hence the square's mirror.
    const double n = order;
    const auto nth = [ratios, n](double* g, int32_t count) {
      ratios(g, count);
      for (int32_t k = 0; k < count; k++) g[k] = std::pow(g[k], n);
      for (int32_t k = 0; k < count; k++) g[k] = 1.0 / (1.0 + g[k]);
    };
    scale_spectrum(spectrum, grid, nth, true);
  }
}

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
