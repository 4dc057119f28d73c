// The floor a whole run is measured against: allocate the image and the
// spectrum, fill the image, plan as obrada plans, run the two transforms.
// Usage: bare_transforms WIDTH HEIGHT
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int w = atoi(argv[1]);
  const int h = atoi(argv[2]);
  if (w <= 0 || h <= 0) return 2;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  fftw_complex* image = static_cast<fftw_complex*>(fftw_malloc(n * sizeof(fftw_complex)));
  fftw_complex* spectrum = static_cast<fftw_complex*>(fftw_malloc(n * sizeof(fftw_complex)));
  if (!image || !spectrum) return 1;
  for (size_t i = 0; i < n; i++) {
    image[i][0] = static_cast<double>((i * 2654435761u) >> 24 & 255);
    image[i][1] = 0.0;
  }
  fftw_plan forward = fftw_plan_dft_2d(h, w, image, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan backward = fftw_plan_dft_2d(h, w, spectrum, image, FFTW_BACKWARD, FFTW_ESTIMATE);
  fftw_execute(forward);
  fftw_execute(backward);
  // Keep the result observable so nothing is optimised away.
  printf("%g\n", image[n / 2][0]);
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  fftw_free(spectrum);
  fftw_free(image);
  return 0;
}
