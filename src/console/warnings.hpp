// Warnings on standard error that change nothing of the run: arguments the
// program does not take, an output name that promises another format, a
// result with no contrast. Like messages.hpp, each function only builds
// its line from the data it is given.
#ifndef OBRADA_WARNINGS_HPP
#define OBRADA_WARNINGS_HPP

#include <cstddef>
#include <cstdint>

#include "filter_choice.hpp"
#include "messages.hpp"
#include "shown_text.hpp"

// The program was started with `count` arguments, the first `first`: it
// takes none and reads its answers from standard input.
MESSAGE arguments_message(const char* first, int count);

// The program that makes the image format an output name's extension names
// from a PGM file: netpbm's where it has one, else ImageMagick's.
struct CONVERTER {
  const char* extension;  // lower case, without the dot
  const char* format;     // as people name it
  const char* program;
  bool imagemagick;  // `convert pgm:FILE webp:OUT`; else `program FILE > OUT`
};

// The converter for the extension ending `path`'s last component (compared
// without regard to case), or null when it names no such format.
const CONVERTER* converter_for_name(const char* path);

// The file at `path` was written as plain PGM though its name says
// `converter`'s format: the line says so and gives the command that makes
// the named format of it under the same name.
MESSAGE other_format_name_message(const char* path, const CONVERTER* converter);

// Why a written image has no contrast (every level 0).
enum FLAT_CAUSE {
  FLAT_INPUT,        // every sample of the input is the same
  FLAT_ALL_REMOVED,  // the filter's gain is 0 for every coefficient
  FLAT_MEAN_ONLY,    // it keeps nothing but the zero frequency, the mean
  FLAT_ROUND_OFF,    // it keeps more, but the image holds (almost) nothing there
};

// A flat result and what the chosen filter keeps at the image's size.
struct FLAT_RESULT {
  FLAT_CAUSE cause;
  FILTER_TYPE type;
  int32_t order;  // when the filter asks for one
  int32_t width;
  int32_t height;
  double farthest;  // the largest distance d, that of the zero frequency
  double next;      // the largest d of any other coefficient; < 0 when there is none
  // Butterworth of a positive order passes at least half of every
  // frequency but the mean at every cutoff c with |c| at most this many
  // ten-thousandths (checked at the single-precision cutoff itself).
  int32_t half_kept_e4;
  // FLAT_ROUND_OFF: the range the filter left and the bound of round-off
  // it did not pass, both in levels of the input (the result's values
  // divided by width * height); a bound of 0 when the caller has no figures.
  double range;
  double bound;
};

MESSAGE flat_result_message(const FLAT_RESULT* flat);

// A filter that left the picture almost as it was: a low-pass that kept
// nearly all of the image's energy beyond the mean, or a high-pass that
// removed nearly all of it.
enum FILTER_EFFECT_KIND {
  EFFECT_WORTH_NO_WORD,
  EFFECT_KEPT_NEARLY_ALL,
  EFFECT_REMOVED_NEARLY_ALL,
};

// What the filter did to the energy beyond the mean, with the distances of
// the flat result (`range` and `bound` unused).
struct FILTER_EFFECT {
  FILTER_EFFECT_KIND kind;
  double kept;  // the fraction of that energy the filter kept, 0..1
  FLAT_RESULT filter;
};

// One line for a filter whose effect is worth one, saying so and which
// cutoffs act at this size.
MESSAGE filter_effect_message(const FILTER_EFFECT* effect);

#endif
