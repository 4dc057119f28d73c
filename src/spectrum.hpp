// The spectrum array the driver transforms into and back from.
#ifndef OBRADA_SPECTRUM_HPP
#define OBRADA_SPECTRUM_HPP

#include <fftw3.h>

#include <cstddef>

// Allocates `count` uninitialised complex coefficients with fftw_malloc
// (aligned for FFTW's vector code). Returns null when count * 16 bytes does
// not fit in size_t or memory runs out. Release with free_spectrum.
fftw_complex* new_spectrum(size_t count);

// Releases an array from new_spectrum; null is allowed.
void free_spectrum(fftw_complex* spectrum);

#endif
