#include "spectrum.hpp"

#include <cstdint>
#include <cstdlib>

#include "huge_pages.hpp"

// A large spectrum sits on huge pages, as a large image record does: FFTW
// runs measurably faster on them, and the first touch, inside the forward
// transform, takes one fault for each 2 MiB instead of 512.
fftw_complex* new_spectrum(size_t count) {
  if (count > SIZE_MAX / sizeof(fftw_complex)) return nullptr;
  return static_cast<fftw_complex*>(huge_page_malloc(count * sizeof(fftw_complex)));
}

void free_spectrum(fftw_complex* spectrum) {
  free(spectrum);
}
