// The floor a whole run is measured against: allocate the image and the
// spectrum, fill the image, plan as obrada plans, run the two transforms.
// Usage: bare_transforms WIDTH HEIGHT [small|huge] [forward]
//   small (the default): both arrays on ordinary pages
//   huge: both arrays aligned to, and advised onto, 2 MiB pages
//   forward: only the forward plan and transform, the floor of
//     obrada-spektar
// Which of the two is faster depends on the machine (the TLB, the cost of
// zeroing a fresh 2 MiB page against 512 faults of 4 KiB), so the benchmark
// runs both and measures against the faster.
#include <fftw3.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Page-aligned, so that the advice covers the whole array. NOHUGEPAGE for
// the ordinary case keeps it ordinary where the kernel would otherwise
// hand out huge pages unasked.
fftw_complex* new_array(size_t n, bool huge) {
  const size_t page = huge ? size_t{1} << 21 : 4096;
  void* p = nullptr;
  if (posix_memalign(&p, page, n * sizeof(fftw_complex)) != 0) return nullptr;
  madvise(p, n * sizeof(fftw_complex), huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return static_cast<fftw_complex*>(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return 2;
  const int w = atoi(argv[1]);
  const int h = atoi(argv[2]);
  if (w <= 0 || h <= 0) return 2;
  bool huge = false;
  if (argc >= 4) {
    if (!strcmp(argv[3], "huge")) {
      huge = true;
    } else if (strcmp(argv[3], "small") != 0) {
      return 2;
    }
  }
  const bool forward_only = argc == 5;
  if (forward_only && strcmp(argv[4], "forward") != 0) return 2;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  fftw_complex* image = new_array(n, huge);
  fftw_complex* spectrum = new_array(n, huge);
  if (!image || !spectrum) return 1;
  for (size_t i = 0; i < n; i++) {
    image[i][0] = static_cast<double>((i * 2654435761u) >> 24 & 255);
    image[i][1] = 0.0;
  }
  fftw_plan forward = fftw_plan_dft_2d(h, w, image, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan backward = forward_only
                           ? nullptr
                           : fftw_plan_dft_2d(h, w, spectrum, image, FFTW_BACKWARD, FFTW_ESTIMATE);
  fftw_execute(forward);
  if (backward) fftw_execute(backward);
  // Keep the result observable so nothing is optimised away.
  printf("%g\n", backward ? image[n / 2][0] : spectrum[n / 2][0]);
  fftw_destroy_plan(forward);
  if (backward) fftw_destroy_plan(backward);
  free(spectrum);
  free(image);
  return 0;
}
