#include "filters.hpp"

#include <cmath>

namespace {

// Where the gains are measured from: coefficient (x, y) of the unshifted
// spectrum lies at distance
//   d = sqrt(fx^2 + fy^2),  fx = (x - hx) / width,  fy = (y - hy) / height
// from the array's middle (hx, hy) = (width / 2, height / 2), where the
// highest frequencies are; the zero frequency at (0, 0) is farthest away.
// d depends on ax = |x - hx| and ay = |y - hy| only ((-a) / w is exactly
// -(a / w)), so each distance serves the up to four coefficients
// (hx +- ax, hy +- ay), and the results are bit for bit the
// per-coefficient formula.
inline double distance(int32_t ax, int32_t width, double fy2) {
  const double fx = static_cast<double>(ax) / width;
  return std::sqrt(fx * fx + fy2);
}

// The one or two rows hy - ay and hy + ay; returns how many there are.
int rows_at(fftw_complex* spectrum, const GRID* grid, int32_t ay, fftw_complex* rows[2]) {
  const size_t w = static_cast<size_t>(grid->width);
  const int32_t hy = grid->height / 2;
  rows[0] = spectrum + static_cast<size_t>(hy - ay) * w;
  if (ay == 0 || hy + ay >= grid->height) return 1;
  rows[1] = spectrum + static_cast<size_t>(hy + ay) * w;
  return 2;
}

// Multiplies every coefficient by gain(d).
template <typename GAIN>
void scale_spectrum(fftw_complex* spectrum, const GRID* grid, GAIN gain) {
  const int32_t w = grid->width;
  const int32_t hx = w / 2;
  constexpr int32_t kBlock = 256;
  double g[kBlock];
  for (int32_t ay = 0; ay <= grid->height / 2; ay++) {
    const double fy = static_cast<double>(ay) / grid->height;
    const double fy2 = fy * fy;
    fftw_complex* rows[2];
    const int nrows = rows_at(spectrum, grid, ay, rows);
    for (int32_t ax0 = 0; ax0 <= hx; ax0 += kBlock) {
      const int32_t n = hx + 1 - ax0 < kBlock ? hx + 1 - ax0 : kBlock;
      for (int32_t k = 0; k < n; k++) g[k] = gain(distance(ax0 + k, w, fy2));
      for (int r = 0; r < nrows; r++) {
        fftw_complex* row = rows[r];
        for (int32_t k = 0; k < n; k++) {
          // x * 1 is x: a kept coefficient is not even loaded.
          if (g[k] == 1.0) continue;
          const int32_t ax = ax0 + k;
          double* left = row[hx - ax];
          left[0] *= g[k];
          left[1] *= g[k];
          if (ax > 0 && hx + ax < w) {
            double* right = row[hx + ax];
            right[0] *= g[k];
            right[1] *= g[k];
          }
        }
      }
    }
  }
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
    const double fy = static_cast<double>(ay) / grid->height;
    const double fy2 = fy * fy;
    // The first ax in [0, hx] (or hx + 1) from which on the comparison
    // turns: d > c for low-pass, !(d < c) for high-pass.
    int32_t lo = 0;
    int32_t hi = hx + 1;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const double d = distance(mid, w, fy2);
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
  const auto ratio = [c2](double d) { return c2 == 0.0f ? 0.0 : c2 / (d * d); };
  if (order == 0) {
    // pow(r, 0) is 1 for every r, NaN and infinities included.
    scale_spectrum(spectrum, grid, [](double) { return 0.5; });
  } else if (order == 1) {
    // pow(r, 1) is r: pow is within one unit in the last place, and r is
    // the only double that near.
    scale_spectrum(spectrum, grid, [ratio](double d) { return 1.0 / (1.0 + ratio(d)); });
  } else {
    const double n = order;
    scale_spectrum(spectrum, grid,
                   [ratio, n](double d) { return 1.0 / (1.0 + std::pow(ratio(d), n)); });
  }
}
