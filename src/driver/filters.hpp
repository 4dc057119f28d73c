// The three gains over an unshifted spectrum, without the dialogue.
#ifndef OBRADA_FILTERS_HPP
#define OBRADA_FILTERS_HPP

#include <fftw3.h>

#include <cstdint>

#include "pgm.hpp"

// The gains themselves, over an unshifted width * height spectrum (zero
// frequency at index 0, as FFTW leaves it). The distance d of a coefficient
// is taken from the array's middle (width / 2, height / 2), in units of the
// width and the height, so the low frequencies near the corners have the
// largest d.
//   ideal_low_pass:  kept (gain 1) when d > cutoff, otherwise zeroed
//   ideal_high_pass: kept when d < cutoff, otherwise zeroed
//   butterworth_low_pass: gain 1 / (1 + (cutoff^2 / d^2)^order)
void ideal_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff);
void ideal_high_pass(fftw_complex* spectrum, const GRID* grid, float cutoff);
void butterworth_low_pass(fftw_complex* spectrum, const GRID* grid, float cutoff, int32_t order);

// The same three, one coefficient at a time: each gain computed from the
// formula alone, none shared, none skipped. Slow, and the yardstick: the
// functions above give the same bits. `order` counts for Butterworth only.
enum FILTER_TYPE { IDEAL_LOW_PASS, IDEAL_HIGH_PASS, BUTTERWORTH_LOW_PASS };
void filter_by_definition(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                          int32_t order);

// The gain of the definition for a coefficient at distance d from the
// middle: the one formula both the yardstick and the reasons about a flat
// result use.
double gain_at_distance(FILTER_TYPE type, double d, float cutoff, int32_t order);

#endif
