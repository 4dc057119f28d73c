// The three filters by their number, and the gains they give, for the
// programs that show a spectrum rather than filter an image.
#ifndef OBRADA_FILTER_GAINS_HPP
#define OBRADA_FILTER_GAINS_HPP

#include <fftw3.h>

#include <cstdint>

#include "filters.hpp"
#include "pgm.hpp"

// Scales the unshifted spectrum by the filter `type`: ideal_low_pass,
// ideal_high_pass or butterworth_low_pass (`order` for that one only), the
// very functions the dialogue runs.
void apply_filter(fftw_complex* spectrum, const GRID* grid, FILTER_TYPE type, float cutoff,
                  int32_t order);

// Sets every sample of `grid` to the gain the filter gives the coefficient
// at that index of an unshifted spectrum of the grid's size: the real part
// is the gain, the imaginary part 0. The gains are those apply_filter
// multiplies by, bit for bit: it is run on a spectrum of ones, and g * 1 is
// g. The grid's samples serve as that spectrum (the layouts are the same),
// so nothing is allocated.
void filter_gains(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order);

#endif
