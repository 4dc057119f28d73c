// Draws the gain one of obrada's filters gives each coefficient of an
// unshifted WIDTH x HEIGHT spectrum, as a plain PGM file of the same size:
// level 255 where a coefficient is kept whole, 0 where it is removed, grey in
// between. The gains come from the filter functions themselves, applied to a
// spectrum of ones, so the picture shows exactly what the program keeps.
// docs/make-pictures turns the files into the README's pictures.
//
// Usage: gain_picture WIDTH HEIGHT low|high|butterworth CUTOFF [ORDER] OUTPUT
// (ORDER for butterworth only). Exit status 0 when the file was written,
// 1 on a write failure or lack of memory, 2 on bad arguments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters.hpp"
#include "pgm.hpp"
#include "spectrum.hpp"

namespace {

enum FILTER { LOW, HIGH, BUTTERWORTH };

struct REQUEST {
  int32_t width;
  int32_t height;
  FILTER filter;
  float cutoff;
  int32_t order;
  const char* output;
};

bool whole_number(const char* text, int32_t low, int32_t high, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool number(const char* text, float* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtof(text, &end);
  return errno == 0 && end != text && *end == '\0';
}

// Fills `request` from the arguments; false when they do not make one.
bool parse(int argc, char** argv, REQUEST* request) {
  if (argc != 6 && argc != 7) return false;
  // A picture larger than 4096 a side helps no reader.
  if (!whole_number(argv[1], 1, 4096, &request->width) ||
      !whole_number(argv[2], 1, 4096, &request->height)) {
    return false;
  }
  if (strcmp(argv[3], "low") == 0) {
    request->filter = LOW;
  } else if (strcmp(argv[3], "high") == 0) {
    request->filter = HIGH;
  } else if (strcmp(argv[3], "butterworth") == 0) {
    request->filter = BUTTERWORTH;
  } else {
    return false;
  }
  if (!number(argv[4], &request->cutoff)) return false;
  request->order = 0;
  if (request->filter == BUTTERWORTH) {
    if (argc != 7 || !whole_number(argv[5], INT32_MIN, INT32_MAX, &request->order)) return false;
  } else if (argc != 6) {
    return false;
  }
  request->output = argv[argc - 1];
  return true;
}

// The filter's gain for every coefficient, times 255, as the real parts of
// `picture`.
bool paint_gains(const REQUEST* request, GRID* picture) {
  const size_t count = static_cast<size_t>(request->width) * static_cast<size_t>(request->height);
  fftw_complex* spectrum = new_spectrum(count);
  if (!spectrum) return false;
  for (size_t i = 0; i < count; i++) {
    spectrum[i][0] = 1;
    spectrum[i][1] = 0;
  }
  switch (request->filter) {
    case LOW:
      ideal_low_pass(spectrum, picture, request->cutoff);
      break;
    case HIGH:
      ideal_high_pass(spectrum, picture, request->cutoff);
      break;
    case BUTTERWORTH:
      butterworth_low_pass(spectrum, picture, request->cutoff, request->order);
      break;
  }
  for (size_t i = 0; i < count; i++) {
    picture->data[i][0] = 255 * spectrum[i][0];
    picture->data[i][1] = 0;
  }
  free_spectrum(spectrum);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  REQUEST request{};
  if (!parse(argc, argv, &request)) {
    fputs("usage: gain_picture WIDTH HEIGHT low|high|butterworth CUTOFF [ORDER] OUTPUT\n", stderr);
    return 2;
  }
  GRID* picture = new_GRID(request.width, request.height);
  if (!picture || !paint_gains(&request, picture)) {
    fputs("gain_picture: out of memory\n", stderr);
    free_GRID(picture);
    return 1;
  }
  // Rounded, not stretched: a gain of 1 stays level 255 and 0 stays 0 even
  // where the whole picture is one of them.
  const bool written = write_PGM(request.output, picture, 'r', 0);
  free_GRID(picture);
  if (!written) {
    fprintf(stderr, "gain_picture: cannot write %s\n", request.output);
    return 1;
  }
  return 0;
}
