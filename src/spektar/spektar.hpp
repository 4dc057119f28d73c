// One run of obrada-spektar: the options, the image, the picture of its
// spectrum or of a filter's gain, the written file.
#ifndef OBRADA_SPEKTAR_SPEKTAR_HPP
#define OBRADA_SPEKTAR_SPEKTAR_HPP

#include <cstdio>

// The text --help writes.
extern const char kSpektarUsage[];

// Runs the program on its arguments (argv[0] is not used; getopt_long may
// reorder the rest). Help and version go to `out`, every reason to `err`,
// one line each. Returns the exit status: 0 when the picture was written
// (or the help or version shown), 1 when the image cannot be read, the
// memory or FFTW's plan for the transform is missing, or the file cannot
// be written, 2 for a wrong option or value. Checking that `out` was
// written is the caller's.
int run_spektar(int argc, char** argv, FILE* out, FILE* err);

#endif
