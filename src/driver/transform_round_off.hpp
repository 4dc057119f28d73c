// How far round-off may move a value of the filtered image, from the
// transforms FFTW actually planned for this size and from the input: what
// the writer judges the stretched range and its level boundaries against.
#ifndef OBRADA_TRANSFORM_ROUND_OFF_HPP
#define OBRADA_TRANSFORM_ROUND_OFF_HPP

#include <fftw3.h>

#include <cstdint>

#include "pgm.hpp"

// The sum of the real parts of an image's samples and of their squares,
// in one pass over their differences from the first sample and in a fixed
// order, so that every machine gets the same bits: the energy the
// transforms' round-off scales with, and the energy beyond the mean.
struct SAMPLE_SUMS {
  double sum;
  double squares;
  // N * sum of (x - m)^2 - (sum of (x - m))^2, m the first sample: the
  // energy of the spectrum beyond the zero frequency (Parseval), free of
  // the cancellation the plain sums would suffer on a bright image.
  double beyond_mean;
};
SAMPLE_SUMS sample_sums(const GRID* image);

// How the error of the two planned transforms of `count` samples grows:
// log2(count) for FFTW's recursive algorithms, plus sqrt(p) for the largest
// length p either plan runs through an algorithm for prime lengths (Rader's,
// Bluestein's or the direct sum), whose error grows like the square root of
// the length: each output sums p products with rounded twiddle factors.
double plan_error_growth(fftw_plan forward, fftw_plan backward, uint64_t count);

// The largest length in the printed plan that one of FFTW's algorithms for
// prime lengths transforms, or 0 when there is none.
int64_t prime_algorithm_length(const char* printed_plan);

// The round-off of a forward and an unnormalised backward transform of
// `count` samples whose squares sum to `energy`, filtered in between by
// gains of at most 1: DBL_EPSILON * growth * sqrt(count * energy). The
// error of each output is a sum of many small roundings scaled by the
// spectrum's norm, sqrt(count * energy) (Parseval); for a flat image that
// is count times its value, the magnitude of every output.
double transform_round_off(double growth, uint64_t count, double energy);

#endif
