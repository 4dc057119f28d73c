// The gains a filter gives, as a picture of them rather than applied to an
// image's spectrum: for obrada-spektar's --maska.
#ifndef OBRADA_FILTER_GAINS_HPP
#define OBRADA_FILTER_GAINS_HPP

#include <cstdint>

#include "filters.hpp"
#include "pgm.hpp"

// Sets every sample of `grid` to the gain the filter `type` gives the
// coefficient at that index of an unshifted spectrum of the grid's size:
// the real part is the gain, the imaginary part 0. The gains are those
// apply_filter multiplies by, bit for bit: it is run on a spectrum of ones,
// and g * 1 is g. The grid's samples serve as that spectrum (the layouts
// are the same), so nothing is allocated.
void filter_gains(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order);

#endif
