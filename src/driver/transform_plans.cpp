/*
 * Plans, without running them, the 2-D transforms between an image's samples and a spectrum.
 */
#include "transform_plans.hpp"

fftw_plan plan_forward(GRID* image, fftw_complex* spectrum) {
  // Height goes first because FFTW's last dimension varies fastest.
  return fftw_plan_dft_2d(image->height, image->width, image->data, spectrum, FFTW_FORWARD,
                          FFTW_ESTIMATE);
}

fftw_plan plan_backward(GRID* image, fftw_complex* spectrum) {
  return fftw_plan_dft_2d(image->height, image->width, spectrum, image->data, FFTW_BACKWARD,
                          FFTW_ESTIMATE);
}
