#include "obrada.hpp"

#include <errno.h>
#include <fftw3.h>

#include "answers.hpp"
#include "filter_effect.hpp"
#include "filters.hpp"
#include "flat_result.hpp"
#include "messages.hpp"
#include "path_answer.hpp"
#include "path_messages.hpp"
#include "pgm.hpp"
#include "prompts.hpp"
#include "refusals.hpp"
#include "transform_round_off.hpp"
#include "transforms.hpp"
#include "warnings.hpp"

namespace {

// A step that ends the run gives its exit status; the run goes on after
// any other step.
constexpr int kGoOn = -1;

// The streams of a run and the one buffer every answer is read into.
struct CONSOLE {
  FILE* in;
  FILE* out;
  FILE* err;
  WORD* answer;
  const char* unanswered;  // the prompt the input ended at
  int out_errno;           // why `out` first failed, or 0
  REFUSED_ANSWER refused;  // the last refused answer; why REFUSED_NONE: none yet
};

// ---------------------------------------------------------------------------
// Asking and telling

// Flushes the dialogue and keeps the reason of the first flush that fails.
// It runs before every answer is read and every line on the error stream,
// so between two flushes the stream holds far less than its buffer, and a
// failure is caught where it happens.
void flush_out(CONSOLE* c) {
  if (fflush(c->out) != 0 && c->out_errno == 0) c->out_errno = errno != 0 ? errno : EIO;
}

// Writes a prompt and reads the answer into console->answer: the one place
// where the dialogue asks. The flush puts the prompt on a terminal before
// the user types. With `rest`, what else already stands on the answer's
// line is read into it too. Returns false when the input ends or fails
// before an answer.
bool ask(CONSOLE* c, QUESTION question, LINE_REST* rest = nullptr) {
  const char* prompt = kPrompts[question].text;
  fputs(prompt, c->out);
  flush_out(c);
  if (!read_word(c->in, c->answer)) {
    c->unanswered = prompt;
    return false;
  }
  if (rest) read_rest_of_line(c->in, c->answer, rest);
  return true;
}

// A line on the error stream. The dialogue is flushed first so that the
// two stay in order where they share a terminal or a file.
void tell(CONSOLE* c, const MESSAGE& m) {
  flush_out(c);
  fputs(m.text, c->err);
}

// An error line of the dialogue, and on the error stream why.
int fail(CONSOLE* c, const char* line, const MESSAGE& why) {
  fputs(line, c->out);
  tell(c, why);
  return 1;
}

// The path answer in console->answer was written for a shell, in quotes or
// with a backslash, which stay part of the name. True when a line said so.
bool tell_quoted(CONSOLE* c, bool input) {
  if (!written_for_a_shell(c->answer->text)) return false;
  tell(c, quoted_answer_message(input, c->answer->text));
  return true;
}

// The path answer named nothing; when it begins with "~/" or "~user/", that
// "~" was not the home folder.
void tell_home(CONSOLE* c) {
  const HOME_PATH home = expand_home(c->answer->text, c->answer->length);
  if (home.result != HOME_NONE) tell(c, home_not_expanded_message(c->answer->text, &home));
}

// The reason names the answer refused last, if any: input that ends with
// a question open after a refusal most often had its answers out of order.
int end_of_input(CONSOLE* c) {
  return fail(
      c, "\nNeočekivan kraj ulaza!\n",
      unanswered_after_refusal_message(c->unanswered, c->answer->read_errno,
                                       c->refused.why != REFUSED_NONE ? &c->refused : nullptr));
}

// Says why the answer just read was not taken, and keeps it for the end of
// the input. `comma` is where a decimal comma was made a point, or null.
void refuse(CONSOLE* c, QUESTION question, REFUSAL why, const char* comma) {
  keep_refusal(&c->refused, question, why, c->answer, comma);
  tell(c, refused_answer_message(&c->refused));
}

// Asks until the answer parses; false when the input ends first. `comma`
// lets a decimal comma stand for the point; `why` tells a refusal's reason.
template <typename T>
bool ask_until(CONSOLE* c, QUESTION question, bool (*parse)(const char*, T*),
               REFUSAL (*why)(const WORD*), bool comma, T* value) {
  for (;;) {
    if (!ask(c, question)) return false;
    const char* point = nullptr;
    if (whole_text(c->answer)) {
      if (comma) point = decimal_comma_to_point(c->answer);
      if (parse(c->answer->text, value)) return true;
    }
    refuse(c, question, why(c->answer), point);
  }
}

// ---------------------------------------------------------------------------
// The steps of a run

// The input path and the image loaded from it.
int load_image(CONSOLE* c, GRID** image, PGM_REPORT* report) {
  if (!ask(c, ASK_INPUT_PATH)) return end_of_input(c);
  const WORD* path = c->answer;
  if (!whole_text(path)) {
    return fail(c, "Pogreška u read_PGM!\n",
                unusable_path_message(true, path->text, path->too_long, kWordLimit));
  }
  *image = read_PGM_with(path->text, READ_OPTIONS{}, report);
  if (!*image) {
    const int status = fail(c, "Pogreška u read_PGM!\n", read_failure_message(path->text, report));
    tell_quoted(c, true);
    if (report->error == PGM_OPEN_FAILED && report->sys_errno == ENOENT) tell_home(c);
    return status;
  }
  fprintf(c->out, "\nPGM slika uspješno učitana:\n  širina = %d\n  visina = %d\n", (*image)->width,
          (*image)->height);
  return kGoOn;
}

// Asks until the answer, truncated toward zero, names a filter
// (filter_for_choice); the value taken is echoed after every answer, valid
// or not.
int ask_filter(CONSOLE* c, const FILTER_KIND** kind) {
  *kind = nullptr;
  while (!*kind) {
    if (!ask(c, ASK_FILTER)) return end_of_input(c);
    int32_t choice = 0;
    const char* point = nullptr;
    if (whole_text(c->answer)) {
      point = decimal_comma_to_point(c->answer);
      choice = choice_from_word(c->answer->text);
    }
    // Said before the echo, which leaves its line open for the next prompt.
    const REFUSAL why = choice_refusal(c->answer);
    if (why != REFUSED_NONE) refuse(c, ASK_FILTER, why, point);
    fprintf(c->out, "\n%d", choice);
    *kind = filter_for_choice(choice);
  }
  return kGoOn;
}

// The spectrum and both plans, forward first.
int make_full_transforms(CONSOLE* c, GRID* image, TRANSFORMS* t) {
  if (make_transforms(image, FULL_SPECTRUM, t)) return kGoOn;
  return fail(c, "\nPogreška u FFTW!\n",
              fftw_failure_message(image->width, image->height,
                                   spectrum_bytes(image->width, image->height, FULL_SPECTRUM),
                                   transforms_needed(image->width, image->height, FULL_SPECTRUM)));
}

// The chosen filter asks for its cutoff, and its order if it takes one,
// into `s`, then scales the spectrum: the forward transform's, unshifted
// (zero frequency at index 0). `image` gives only the size.
int filter_spectrum(CONSOLE* c, const FILTER_KIND* kind, FILTER_SETTING* s, fftw_complex* spectrum,
                    const GRID* image) {
  s->type = kind->type;
  if (!ask_until(c, ASK_CUTOFF, cutoff_from_word, cutoff_refusal, true, &s->cutoff) ||
      (kind->asks_order &&
       !ask_until(c, ASK_ORDER, order_from_word, order_refusal, false, &s->order))) {
    return end_of_input(c);
  }
  apply_filter(spectrum, image, s->type, s->cutoff, s->order);
  return kGoOn;
}

// The output path, the real parts stretched to 0..255 written there, and
// the success line. `round_off` is how far the transforms' round-off may
// have moved a value, against which the writer judges whether any contrast
// is left. After the
// success line, warnings: a name that promises another format, a result
// with no contrast, with why (`filter`, `input_flat`), and a filter that
// left the picture almost as it was (`energy`: beyond the mean, before and
// after the filter, judged against the same `round_off`).
int save_image(CONSOLE* c, const GRID* image, double round_off, const FILTER_SETTING* filter,
               bool input_flat, const double energy[2]) {
  LINE_REST rest;
  if (!ask(c, ASK_OUTPUT_PATH, &rest)) return end_of_input(c);
  const WORD* path = c->answer;
  if (!whole_text(path)) {
    return fail(c, "Pogreška u write_PGM!\n",
                unusable_path_message(false, path->text, path->too_long, kWordLimit));
  }
  // The line about the quotes says where the image goes, as the line about
  // unused words would.
  if (!tell_quoted(c, false) && rest.length > 0) {
    tell(c, unused_words_message(path->text, rest.text, rest.cut));
  }
  WRITE_REPORT report{};
  WRITE_OPTIONS options;
  options.round_off = round_off;
  if (!write_PGM_with(path->text, image, 'r', 1, options, &report)) {
    const int status =
        fail(c, "Pogreška u write_PGM!\n", write_failure_message(path->text, &report));
    if (report.sys_errno == ENOENT) tell_home(c);
    return status;
  }
  fputs("\nSlika uspješno snimljena!\n\n", c->out);
  const CONVERTER* converter = converter_for_name(path->text);
  if (converter) tell(c, other_format_name_message(path->text, converter));
  if (report.flat) {
    FLAT_RESULT flat = flat_result(filter, image->width, image->height, input_flat);
    // The result's values are width * height times the input's levels.
    const double count = static_cast<double>(image->width) * static_cast<double>(image->height);
    flat.range = report.flat_range / count;
    flat.bound = report.flat_bound / count;
    tell(c, flat_result_message(&flat));
  } else {
    const FILTER_EFFECT effect =
        filter_effect(filter, image->width, image->height, energy[0], energy[1], round_off);
    if (effect.kind != EFFECT_WORTH_NO_WORD) tell(c, filter_effect_message(&effect));
  }
  return 0;
}

// One run, step by step. Each step either lets the run go on or ends it
// with its status, having said why.
int run(CONSOLE* c) {
  fputs("\nPGM demo\n~~~~~~~~\n\n", c->out);
  GRID* image = nullptr;
  PGM_REPORT report{};
  int status = load_image(c, &image, &report);
  // Looked at while the samples are the input's: the backward transform
  // overwrites them.
  const bool input_flat = status == kGoOn && samples_all_equal(image);
  const SAMPLE_SUMS sums = status == kGoOn ? sample_sums(image) : SAMPLE_SUMS{0, 0, 0};
  const FILTER_KIND* kind = nullptr;
  FILTER_SETTING filter{IDEAL_LOW_PASS, 0.0f, 0};
  if (status == kGoOn) status = ask_filter(c, &kind);
  TRANSFORMS t{};
  if (status == kGoOn) status = make_full_transforms(c, image, &t);
  if (status == kGoOn) {
    fftw_execute(t.forward);
    status = filter_spectrum(c, kind, &filter, t.spectrum, image);
  }
  // What the filter kept of the energy beyond the mean (Parseval's, from
  // the input's samples, before).
  double energy[2] = {sums.beyond_mean, 0};
  if (status == kGoOn) {
    energy[1] = energy_beyond_mean(
        t.spectrum, static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
  }
  if (status == kGoOn) {
    // Unnormalised: every sample is now width * height times the true
    // inverse. The stretch in write_PGM removes the factor.
    fftw_execute(t.backward);
    // The transforms' round-off grows with the input's energy, and with
    // the length of any prime side FFTW planned its prime algorithms for.
    // A flat input's result differs by round-off alone, whatever the filter.
    const uint64_t count =
        static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
    const double round_off =
        input_flat ? INFINITY
                   : transform_round_off(plan_error_growth(t.forward, t.backward, count), count,
                                         sums.squares);
    status = save_image(c, image, round_off, &filter, input_flat, energy);
  }
  destroy_transforms(&t);
  // Released here, not left to the end of the process, so that the
  // dialogue can run again in the same process.
  free_GRID(image);
  return status;
}

}  // namespace

int run_obrada_checked(FILE* in, FILE* out, FILE* err, int* out_errno) {
  *out_errno = 0;
  WORD answer;
  if (!new_word(&answer)) {
    // Nothing has been asked yet; without this buffer nothing can be.
    fputs("Nema dovoljno memorije ni za odgovore.\n", err);
    return 1;
  }
  CONSOLE console{in, out, err, &answer, nullptr, 0, REFUSED_ANSWER{}};
  const int status = run(&console);
  free_word(&answer);
  flush_out(&console);
  *out_errno = console.out_errno;
  return status;
}

int run_obrada(FILE* in, FILE* out, FILE* err) {
  int out_errno = 0;
  return run_obrada_checked(in, out, err, &out_errno);
}
