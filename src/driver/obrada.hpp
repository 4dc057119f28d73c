// The filtering dialogue: one whole run, from the banner to the written
// image, on the streams it is given.
#ifndef OBRADA_OBRADA_HPP
#define OBRADA_OBRADA_HPP

#include <cstdio>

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

#endif
