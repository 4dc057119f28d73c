// The filtering dialogue: the whole run and the filters as it asks for them.
#ifndef OBRADA_OBRADA_HPP
#define OBRADA_OBRADA_HPP

#include <fftw3.h>

#include <cstdint>
#include <cstdio>

#include "answers.hpp"
#include "filters.hpp"
#include "pgm.hpp"

// One whole run: banner, input path, filter choice, the filter's own
// questions, output path. Answers are read from `in`, the dialogue is
// written to `out`, and why something failed (or a warning) to `err`, one
// line each. Returns the exit status: 0 when the filtered image was
// written, 1 when the input image cannot be loaded, the input ends early,
// FFTW cannot allocate or plan, or the output file cannot be written. The
// streams stay open and belong to the caller; `out` is flushed.
int run_obrada(FILE* in, FILE* out, FILE* err);

// run_obrada, and *out_errno receives the reason the dialogue could not be
// written: the errno of the first flush of `out` that failed, 0 when none
// did. A stream that fails drops what it held, so the reason is caught
// where it happens; closing `out` is still the caller's to check.
int run_obrada_checked(FILE* in, FILE* out, FILE* err, int* out_errno);

// The streams of a run and the one buffer every answer is read into.
struct CONSOLE {
  FILE* in;
  FILE* out;
  FILE* err;
  WORD* answer;
  const char* unanswered;  // the prompt the input ended at
  int out_errno;           // why `out` first failed, or 0
};

// The filters as the dialogue runs them: each asks for its cutoff (and
// butterworth for its order), then filters the spectrum in place. `grid`
// gives only the size. Returns false, leaving the spectrum untouched, when
// the input ends before the answers; console->unanswered then names the
// question.
bool low_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* console);
bool high_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* console);
bool butterworth(fftw_complex* spectrum, const GRID* grid, CONSOLE* console);

#endif
