// The three gains over an unshifted spectrum, without the dialogue.
#ifndef OBRADA_FILTERS_HPP
#define OBRADA_FILTERS_HPP

#include <fftw3.h>

#include <cmath>
#include <cstdint>

#include "filter_choice.hpp"
#include "pgm.hpp"

// Where the gains are measured from: coefficient (x, y) of the unshifted
// spectrum lies at distance
//   d = sqrt(fx^2 + fy^2),  fx = (x - hx) / width,  fy = (y - hy) / height
// from the array's middle (hx, hy) = (width / 2, height / 2), where the
// highest frequencies are; the zero frequency at (0, 0) is farthest away.
// Every gain is computed from these steps, each one correctly rounded (the
// build forbids fusing a multiplication into an addition), so that whoever
// takes them gets the same bits. fx^2 depends on |x - hx| only ((-a) / w is
// exactly -(a / w)).
inline double axis_square(int32_t offset, int32_t size) {
  const double f = static_cast<double>(offset) / size;
  return f * f;
}
inline double distance_of_squares(double fx2, double fy2) {
  return std::sqrt(fx2 + fy2);
}
inline double distance_from_middle(int32_t ax, int32_t ay, int32_t width, int32_t height) {
  return distance_of_squares(axis_square(ax, width), axis_square(ay, height));
}

// The gains themselves, over an unshifted width * height spectrum (zero
// frequency at index 0, as FFTW leaves it), d as above, so the low
// frequencies near the corners have the largest d.
//   ideal_low_pass:  kept (gain 1) when d > cutoff, otherwise zeroed
//   ideal_high_pass: kept when d < cutoff, otherwise zeroed
//   butterworth_low_pass: gain 1 / (1 + (cutoff^2 / d^2)^order)
void ideal_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff);
void ideal_high_pass(fftw_complex* spectrum, const GRID* grid, float cutoff);
void butterworth_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff, int32_t order);

// The filter `type` of the three above; `order` counts for Butterworth
// only.
void apply_filter(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                  int32_t order);

// The same three, one coefficient at a time: each gain computed from the
// formula alone, none shared, none skipped. Slow, and the yardstick: the
// functions above give the same bits.
void filter_by_definition(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                          int32_t order);

// The gain of the definition for a coefficient at distance d from the
// middle: the one formula both the yardstick and the reasons about a flat
// result use.
double gain_at_distance(FILTER_TYPE type, double d, float cutoff, int32_t order);

#endif
