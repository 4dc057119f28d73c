#include "huge_pages.hpp"

#include <sys/mman.h>

#include <cstdlib>

// On 4 KiB pages, the first touch of a large array (the reader filling the
// image, the forward transform filling the spectrum) takes 512 page faults
// for every 2 MiB, and FFTW's passes along the columns miss the TLB; on
// huge pages both are measurably faster (bench/bare_transforms.cpp times
// the transforms both ways). Below two huge pages the alignment could waste
// as much address space as the array takes. Only the pages the array
// touches become resident, whatever the alignment leaves unused before it.
void* huge_page_malloc(size_t bytes) {
  const bool huge = bytes >= kHugePageArray;
  void* data = nullptr;
  if (posix_memalign(&data, huge ? kHugePage : 64, bytes) != 0) return nullptr;
  // Advice only: where the system gives no huge pages, the array stays on
  // ordinary pages and works the same.
  if (huge) madvise(data, bytes, MADV_HUGEPAGE);
  return data;
}
