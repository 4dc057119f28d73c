// The filtering dialogue: the whole run and the filters as it asks for them.
#ifndef OBRADA_OBRADA_HPP
#define OBRADA_OBRADA_HPP

#include <fftw3.h>

#include <cstdint>
#include <cstdio>

#include "filters.hpp"
#include "pgm.hpp"

// One whole run: banner, input path, filter choice, the filter's own
// questions, output path. Answers are read from `in`, everything else is
// written to `out`. Returns the exit status: 0 when the filtered image was
// written, 1 when the input image cannot be loaded, the input ends early,
// FFTW cannot allocate or plan, or the output file cannot be written.
int run_obrada(FILE* in, FILE* out);

// The filters as the dialogue runs them: each asks for its cutoff (and
// butterworth for its order) on `out`, reads the answers from `in`, then
// filters the spectrum in place. `grid` gives only the size. Returns false,
// leaving the spectrum untouched, when the input ends before the answers.
bool low_pass(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out);
bool high_pass(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out);
bool butterworth(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out);

#endif
