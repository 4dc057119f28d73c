#include "picture_warnings.hpp"

#include <cstdlib>

#include "flat_result.hpp"
#include "warnings.hpp"

namespace {

// The one way a spectrum has no contrast that a filtered image cannot
// show: every coefficient of the same magnitude, as an impulse's are.
const char kEvenSpectrum[] =
    "Upozorenje: spektar nema kontrasta jer je |F| jednak na svim frekvencijama (kao u spektru "
    "jednog impulsa), pa su sve razine snimljene slike 0.\n";

}  // namespace

void tell_picture_warnings(const SPEKTAR_OPTIONS* o, int32_t width, int32_t height, bool flat,
                           bool round_off, bool input_flat, FILE* err) {
  const CONVERTER* converter = converter_for_name(o->output);
  if (converter) fputs(other_format_name_message(o->output, converter).text, err);
  const FILTER_SETTING filter{o->type, o->cutoff, o->order};
  if (o->action == SHOW_MASK) {
    const FLAT_RESULT f = flat_result(&filter, width, height, false);
    if (f.cause == FLAT_ALL_REMOVED) fputs(flat_result_message(&f).text, err);
    return;
  }
  if (!flat) return;
  FLAT_RESULT f{};
  if (o->filtered) {
    f = flat_result(&filter, width, height, input_flat);
  } else {
    f.cause = input_flat ? FLAT_INPUT : FLAT_ROUND_OFF;
  }
  // Otherwise a filter that left more than the mean, of an image with
  // contrast, left a spectrum of one magnitude.
  fputs(f.cause == FLAT_ROUND_OFF && !round_off ? kEvenSpectrum : flat_result_message(&f).text,
        err);
}
