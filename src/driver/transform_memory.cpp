#include "transform_memory.hpp"

#include <sys/mman.h>

#include <cstddef>

namespace {

int64_t largest_prime_factor(int64_t n) {
  int64_t largest = 1;
  for (int64_t d = 2; d * d <= n; d++) {
    while (n % d == 0) {
      largest = d;
      n /= d;
    }
  }
  return n > largest ? n : largest;
}

// What FFTW 3.3 allocates for the transforms along one dimension of length
// n, as measured (peak address space of both plans and both runs, less the
// arrays): twiddle factors up to about n coefficients, and for a large
// prime factor p Rader's algorithm with its buffers, up to about 15 p
// coefficients (n = 2 * 3 * 166667 takes 40 MiB, n = 1000003 158 MiB,
// n = 1009 * 1013 17 MiB, a power of two under n / 4). Twice the twiddles
// and 16 p leave a margin over every size measured.
uint64_t one_dimension(int32_t n) {
  const uint64_t coefficient = 16;
  const uint64_t p = static_cast<uint64_t>(largest_prime_factor(n));
  return coefficient * (2 * static_cast<uint64_t>(n) + 16 * p);
}

}  // namespace

uint64_t transform_headroom(int32_t width, int32_t height) {
  // Plan records, small sizes' codelet tables, the malloc arena's own
  // steps (it maps at least 1 MiB when it cannot grow the heap) and the
  // writer's block buffer of about 300 KiB: 2048 x 2048 needs 1 MiB in all.
  const uint64_t base = uint64_t{4} << 20;
  if (width <= 0 || height <= 0) return base;
  return base + one_dimension(width) + one_dimension(height);
}

bool address_space_free(uint64_t bytes) {
  if (bytes == 0) return true;
  if (bytes > SIZE_MAX) return false;
  // MAP_NORESERVE: under the kernel's default overcommit the reservation
  // is not charged at all, only the address space limit sees it; under
  // strict overcommit it is charged, as FFTW's own allocations would be.
  void* room = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, static_cast<size_t>(bytes));
  return true;
}
