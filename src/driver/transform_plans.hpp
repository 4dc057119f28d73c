// The plans between an image record and its spectrum, made once for every
// program of the project so that all of them transform alike.
#ifndef OBRADA_TRANSFORM_PLANS_HPP
#define OBRADA_TRANSFORM_PLANS_HPP

#include <fftw3.h>

#include "pgm.hpp"

// The unnormalised forward transform of the image's samples into
// `spectrum`, and the backward one from `spectrum` into the samples. Null
// when FFTW cannot plan. FFTW_ESTIMATE plans without trial transforms: the
// other planner modes run them on the arrays, which would overwrite the
// loaded image. The room FFTW needs must be there before (see
// transform_memory.hpp), since it ends the process when an allocation
// fails.
fftw_plan plan_forward(GRID* image, fftw_complex* spectrum);
fftw_plan plan_backward(GRID* image, fftw_complex* spectrum);

#endif
