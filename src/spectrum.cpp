#include "spectrum.hpp"

#include <cstdint>

fftw_complex* new_spectrum(size_t count) {
  if (count > SIZE_MAX / sizeof(fftw_complex)) return nullptr;
  return static_cast<fftw_complex*>(fftw_malloc(count * sizeof(fftw_complex)));
}

void free_spectrum(fftw_complex* spectrum) {
  fftw_free(spectrum);
}
