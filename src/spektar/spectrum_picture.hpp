// The pictures obrada-spektar draws, computed into an image record whose
// real parts the writer then stretches (the spectrum) or rounds (the gain).
#ifndef OBRADA_SPEKTAR_SPECTRUM_PICTURE_HPP
#define OBRADA_SPEKTAR_SPECTRUM_PICTURE_HPP

#include <fftw3.h>

#include <cstdint>

#include "filters.hpp"
#include "pgm.hpp"

// Where coefficient (x, y) of an unshifted spectrum stands in the picture:
// itself, or centred as numpy's fftshift centres it, the zero frequency at
// the integer half (width / 2, height / 2), so x goes to
// (x + width / 2) mod width.
struct FRAME {
  bool centred;
};

// log(1 + |F|) of every coefficient of the unnormalised forward transform
// `spectrum` of `image`'s size, into the real parts of `image`, placed by
// `frame`. The imaginary parts are left as they are (the writer reads the
// real parts only).
void log_magnitudes(const fftw_complex* spectrum, GRID* image, FRAME frame);

// 255 times the gain of the filter for every coefficient of a spectrum of
// `grid`'s size, into the real parts of `grid`, placed by `frame`: the very
// gains the filter multiplies by (see filter_gains).
void gain_levels(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order, FRAME frame);

// Moves every sample of `grid` from its unshifted place to its centred one,
// in place.
void centre_in_place(GRID* grid);

#endif
