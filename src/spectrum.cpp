#include "spectrum.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t kHugePage = size_t{1} << 21;

// Where the address fftw_malloc returned is kept: the eight bytes before
// the array.
void** block_of(fftw_complex* spectrum) {
  return reinterpret_cast<void**>(spectrum) - 1;
}

}  // namespace

// A large spectrum sits on 2 MiB pages, as a large image record does: FFTW
// then runs measurably faster (its passes along the columns stay within a
// few TLB entries), and the first touch, inside the forward transform,
// takes one fault for each 2 MiB instead of 512. fftw_malloc aligns to far
// less than 2 MiB, so the array starts at the first 2 MiB boundary inside a
// block that much larger; only the pages the array uses become resident.
fftw_complex* new_spectrum(size_t count) {
  if (count > (SIZE_MAX - kHugePage - sizeof(void*)) / sizeof(fftw_complex)) return nullptr;
  const size_t bytes = count * sizeof(fftw_complex);
  const size_t align = bytes >= 2 * kHugePage ? kHugePage : 64;
  char* block = static_cast<char*>(fftw_malloc(bytes + align + sizeof(void*)));
  if (!block) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  const size_t skip = ((at + align - 1) & ~(align - 1)) - reinterpret_cast<uintptr_t>(block);
  fftw_complex* spectrum = reinterpret_cast<fftw_complex*>(block + skip);
  *block_of(spectrum) = block;
  if (align == kHugePage) madvise(spectrum, bytes, MADV_HUGEPAGE);
  return spectrum;
}

void free_spectrum(fftw_complex* spectrum) {
  if (spectrum) fftw_free(*block_of(spectrum));
}
