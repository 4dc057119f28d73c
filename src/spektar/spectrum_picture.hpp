// The pictures obrada-spektar draws, computed into an image record whose
// real parts the writer then stretches (the spectrum) or rounds (the gain).
#ifndef OBRADA_SPEKTAR_SPECTRUM_PICTURE_HPP
#define OBRADA_SPEKTAR_SPECTRUM_PICTURE_HPP

#include <fftw3.h>

#include <cstdint>

#include "filters.hpp"
#include "log_value.hpp"
#include "pgm.hpp"

// Where coefficient (x, y) of an unshifted spectrum stands in the picture:
// itself, or centred as numpy's fftshift centres it, the zero frequency at
// the integer half (width / 2, height / 2), so x goes to
// (x + width / 2) mod width.
struct FRAME {
  bool centred;
};

// A filter as the companion applies it to the spectrum it shows.
struct SPECTRUM_FILTER {
  FILTER_TYPE type;
  float cutoff;
  int32_t order;  // Butterworth's
};

// log(1 + |G F|) of every coefficient F of the unnormalised forward
// transform of `image`'s real parts, placed by `frame`, as width * height
// plain doubles row by row from the start of `image`'s samples (the
// picture the writer takes with write_PGM_values; the record's samples
// are gone). The record holds that transform as HALF_SPECTRUM leaves it
// (transforms.hpp): packed rows of width / 2 + 1 coefficients, the others
// their mirrors' conjugates, of the same magnitude. G is the gain of
// `filter` (1 when it is null) at the coefficient's own place, the very
// gain obrada multiplies by, and G F is taken as obrada takes it, re and im
// each times G. `log` runs the logarithms (log_value.hpp). Sets *largest to
// the largest |G F|. Returns false, having changed nothing, when there is
// no memory for the scratch (a row or two, and for a filter its gains: a
// quarter of the coefficients).
bool log_half_spectrum(GRID* image, FRAME frame, const SPECTRUM_FILTER* filter, LOG_KERNEL log,
                       double* largest);

// The gain of `f` at distance d from the middle: gain_at_distance's bits.
// Butterworth of order 2 takes its power from power_of_ratio.
double spectrum_gain(const SPECTRUM_FILTER* f, double d);

// pow(ratio, order) as the C library gives it, for ratio >= 0; for order 2
// mostly without calling it (see there): the ratio's square, where that is
// the only double within 0.6 ulp of the exact square.
double power_of_ratio(double ratio, int32_t order);

// 255 times the gain of the filter for every coefficient of a spectrum of
// `grid`'s size, into the real parts of `grid`, placed by `frame`: the very
// gains the filter multiplies by (see filter_gains).
void gain_levels(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order, FRAME frame);

// Moves every sample of `grid` from its unshifted place to its centred one,
// in place.
void centre_in_place(GRID* grid);

#endif
