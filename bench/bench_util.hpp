// The small pieces the benchmarks share: a clock, medians, a test image and
// a timed child process.
#ifndef OBRADA_BENCH_UTIL_HPP
#define OBRADA_BENCH_UTIL_HPP

#include <string>
#include <vector>

// A monotonic clock, in seconds.
double now();

// The median of `v`; 0 for none.
double median(std::vector<double> v);

// Levels 0..255 from a fixed generator, sixteen to a line, one blank
// between: the way most tools write plain PGM. False when the file could
// not be written.
bool make_image(const std::string& path, int w, int h);

struct Child {
  double seconds;
  double peak_bytes;  // the child's peak resident memory
  int status;         // its exit status, -1 when a signal ended it
};

// Runs args[0] (a path) with the rest as its arguments, standard input from
// `input` (or /dev/null when it is empty) and standard output discarded.
Child run(const std::vector<std::string>& args, const std::string& input = "");

#endif
