// Large arrays on 2 MiB pages: the image record's samples (pgm_grid.cpp) and
// the spectrum (spectrum.cpp), the two arrays the transforms run between.
#ifndef OBRADA_HUGE_PAGES_HPP
#define OBRADA_HUGE_PAGES_HPP

#include <cstddef>

// The size of a huge page, and the least array that is put on them.
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kHugePageArray = 2 * kHugePage;

// Allocates `bytes` uninitialised bytes, 64-byte aligned (FFTW's vector
// code and a cache line). From kHugePageArray bytes on, the array starts on
// a 2 MiB boundary and is advised onto transparent huge pages. Returns null
// when memory runs out. Release it with free().
void* huge_page_malloc(size_t bytes);

#endif
