#include "transforms.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "huge_pages.hpp"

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

namespace {

int32_t row_length(int32_t width, SPECTRUM_FORM form) {
  return form == HALF_SPECTRUM ? width / 2 + 1 : width;
}

}  // namespace

uint64_t spectrum_bytes(int32_t width, int32_t height, SPECTRUM_FORM form) {
  if (width <= 0 || height <= 0 || form == HALF_SPECTRUM) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * sizeof(fftw_complex);
}

uint64_t transforms_needed(int32_t width, int32_t height, SPECTRUM_FORM form) {
  const uint64_t image =
      width > 0 && height > 0
          ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * sizeof(fftw_complex)
          : 0;
  return image + spectrum_bytes(width, height, form) + transform_headroom(width, height);
}

namespace {

// The half spectrum in two steps, both in place: the real-to-complex
// transform of every row (its real parts, every second double, become the
// row's first width / 2 + 1 coefficients), then, once the rows are packed
// together, the complex transform of every column. Packed rows of
// width / 2 + 1 coefficients also keep a power-of-two width off a
// power-of-two stride, where the columns' passes would meet in the same
// cache sets.
bool plan_half(GRID* image, TRANSFORMS* t) {
  int along_row[1] = {image->width};
  int along_column[1] = {image->height};
  t->spectrum = image->data;
  t->forward = fftw_plan_many_dft_r2c(1, along_row, image->height, &image->data[0][0], nullptr, 2,
                                      2 * image->width, image->data, nullptr, 1, image->width,
                                      FFTW_ESTIMATE);
  t->columns = fftw_plan_many_dft(1, along_column, t->row, image->data, nullptr, t->row, 1,
                                  image->data, nullptr, t->row, 1, FFTW_FORWARD, FFTW_ESTIMATE);
  return t->forward && t->columns;
}

}  // namespace

bool make_transforms(GRID* image, SPECTRUM_FORM form, TRANSFORMS* t) {
  *t = TRANSFORMS{};
  t->form = form;
  t->row = row_length(image->width, form);
  t->width = image->width;
  t->height = image->height;
  // The room is looked for with the arrays in place: FFTW's own
  // allocations come on top of them.
  const uint64_t headroom = transform_headroom(image->width, image->height);
  if (form == HALF_SPECTRUM) {
    if (address_space_free(headroom) && plan_half(image, t)) return true;
  } else {
    const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    t->spectrum = new_spectrum(count);
    if (t->spectrum && address_space_free(headroom)) {
      const int32_t h = image->height;
      const int32_t w = image->width;
      t->forward = fftw_plan_dft_2d(h, w, image->data, t->spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
      t->backward = fftw_plan_dft_2d(h, w, t->spectrum, image->data, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (t->forward && t->backward) return true;
  }
  destroy_transforms(t);
  return false;
}

void forward_transform(TRANSFORMS* t) {
  fftw_execute(t->forward);
  if (t->form != HALF_SPECTRUM) return;
  // Row y moves from y * width to y * row, never past a row not yet moved.
  const size_t row = static_cast<size_t>(t->row);
  const size_t width = static_cast<size_t>(t->width);
  for (size_t y = 1; y < static_cast<size_t>(t->height); y++) {
    memmove(t->spectrum[y * row], t->spectrum[y * width], row * sizeof(fftw_complex));
  }
  fftw_execute(t->columns);
}

void destroy_transforms(TRANSFORMS* t) {
  if (t->forward) fftw_destroy_plan(t->forward);
  if (t->columns) fftw_destroy_plan(t->columns);
  if (t->backward) fftw_destroy_plan(t->backward);
  if (t->form != HALF_SPECTRUM) free_spectrum(t->spectrum);
  t->forward = nullptr;
  t->columns = nullptr;
  t->backward = nullptr;
  t->spectrum = nullptr;
}
