// The spectrum array the driver transforms into and back from.
#ifndef OBRADA_SPECTRUM_HPP
#define OBRADA_SPECTRUM_HPP

#include <fftw3.h>

#include <cstddef>

// Allocates `count` uninitialised complex coefficients, aligned for FFTW's
// vector code; from 4 MiB on, aligned to and advised onto 2 MiB pages (see
// huge_page_malloc). Returns null when the block does not fit in size_t or
// memory runs out. It is not from fftw_malloc (FFTW takes any array; this
// one is aligned as its vector code wants): release it with free_spectrum,
// never with fftw_free.
fftw_complex* new_spectrum(size_t count);

// Releases an array from new_spectrum; null is allowed.
void free_spectrum(fftw_complex* spectrum);

#endif
