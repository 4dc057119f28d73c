#include "obrada.hpp"

#include <errno.h>
#include <fftw3.h>

#include <cmath>

#include "answers.hpp"
#include "filters.hpp"
#include "messages.hpp"
#include "pgm.hpp"
#include "pgm_progress.hpp"
#include "progress_line.hpp"
#include "prompts.hpp"
#include "spectrum.hpp"
#include "transform_memory.hpp"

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
  PROGRESS_LINE* stage;    // a long stage's line, on `err`
};

// The spectrum and the two plans between it and the image's own samples.
struct TRANSFORMS {
  fftw_complex* spectrum;
  fftw_plan forward;
  fftw_plan backward;
};

// ---------------------------------------------------------------------------
// Asking and telling

// Every write of the dialogue goes out here: between two flushes it holds
// far less than a stream buffer.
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

int end_of_input(CONSOLE* c) {
  return fail(c, "\nNeočekivan kraj ulaza!\n",
              unanswered_message(c->unanswered, c->answer->read_errno));
}

// Asks until the answer parses; false when the input ends first. `comma`
// lets a decimal comma stand for the point.
template <typename T>
bool ask_until(CONSOLE* c, QUESTION question, bool (*parse)(const char*, T*), bool comma,
               T* value) {
  for (;;) {
    if (!ask(c, question)) return false;
    if (!whole_text(c->answer)) continue;
    if (comma) decimal_comma_to_point(c->answer);
    if (parse(c->answer->text, value)) return true;
  }
}

// ---------------------------------------------------------------------------
// The long stages, with a line on the terminal while they run (see
// progress_line.hpp). Without a terminal on `err` they are the plain calls.

// The line is drawn after what the dialogue has written, so that must be on
// the screen first.
void begin_stage(CONSOLE* c) {
  if (c->stage->screen) flush_out(c);
}

GRID* read_image(CONSOLE* c, const char* path, PGM_REPORT* report) {
  begin_stage(c);
  progress_begin(c->stage, "Učitavam sliku…", false);
  const PROGRESS watch{progress_report, c->stage};
  GRID* image = read_PGM_progress(path, report, c->stage->screen ? &watch : nullptr);
  progress_end(c->stage);
  return image;
}

bool write_image(CONSOLE* c, const char* path, const GRID* image, double reference,
                 WRITE_REPORT* report) {
  begin_stage(c);
  progress_begin(c->stage, "Snimam sliku…", false);
  const PROGRESS watch{progress_report, c->stage};
  const bool written = write_PGM_progress(path, image, 'r', 1, reference, report,
                                          c->stage->screen ? &watch : nullptr);
  progress_end(c->stage);
  return written;
}

// What one transform of the image is expected to take, in seconds: FFTW's
// time grows like N log2 N, and one core of the machine of the README's
// figures took 0.91 s for 4096 x 4096 (2.3 ns times N log2 N), 0.24 s for
// 2048 x 2048 and 0.1 s for 3000 x 2000, where FFTW is quicker than that.
// Only decides whether the transform is announced, so erring long is fine.
double transform_seconds(const GRID* image) {
  const double n = static_cast<double>(image->width) * static_cast<double>(image->height);
  return n > 1 ? 2.5e-9 * n * std::log2(n) : 0.0;
}

// FFTW reports no progress, so a long transform is announced before it runs
// and the line taken back after it. `after_text`: the dialogue's echo of a
// number stands before the cursor.
void transform(CONSOLE* c, fftw_plan plan, const GRID* image, const char* words, bool after_text) {
  begin_stage(c);
  progress_announce(c->stage, words, after_text, transform_seconds(image));
  fftw_execute(plan);
  progress_end(c->stage);
}

// ---------------------------------------------------------------------------
// The filters as the dialogue runs them: each asks for its cutoff (and
// butterworth for its order), then scales the spectrum in place. `grid`
// gives only the size. Returns false, leaving the spectrum untouched, when
// the input ends before the answers.

bool low_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* c) {
  float cutoff = 0;
  if (!ask_until(c, ASK_CUTOFF, cutoff_from_word, true, &cutoff)) return false;
  ideal_low_pass(spectrum, grid, cutoff);
  return true;
}

bool high_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* c) {
  float cutoff = 0;
  if (!ask_until(c, ASK_CUTOFF, cutoff_from_word, true, &cutoff)) return false;
  ideal_high_pass(spectrum, grid, cutoff);
  return true;
}

bool butterworth(fftw_complex* spectrum, const GRID* grid, CONSOLE* c) {
  float cutoff = 0;
  int32_t order = 0;
  if (!ask_until(c, ASK_CUTOFF, cutoff_from_word, true, &cutoff) ||
      !ask_until(c, ASK_ORDER, order_from_word, false, &order)) {
    return false;
  }
  butterworth_low_pass(spectrum, grid, cutoff, order);
  return true;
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
  *image = read_image(c, path->text, report);
  if (!*image) return fail(c, "Pogreška u read_PGM!\n", read_failure_message(path->text, report));
  fprintf(c->out, "\nPGM slika uspješno učitana:\n  širina = %d\n  visina = %d\n", (*image)->width,
          (*image)->height);
  return kGoOn;
}

// Asks until the answer, truncated toward zero, is 1, 2 or 3; the value
// taken is echoed after every answer, valid or not.
int ask_filter(CONSOLE* c, int32_t* choice) {
  *choice = 0;
  while (*choice < 1 || *choice > 3) {
    if (!ask(c, ASK_FILTER)) return end_of_input(c);
    *choice = 0;
    if (whole_text(c->answer)) {
      decimal_comma_to_point(c->answer);
      *choice = choice_from_word(c->answer->text);
    }
    fprintf(c->out, "\n%d", *choice);
  }
  return kGoOn;
}

// The spectrum and both plans, forward first.
int make_transforms(CONSOLE* c, GRID* image, TRANSFORMS* t) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  t->spectrum = new_spectrum(count);
  // FFTW ends the process when it cannot allocate, so the room its plans
  // and runs may take (and what the writer needs after them) must be there
  // before it starts.
  const uint64_t headroom = transform_headroom(image->width, image->height);
  if (t->spectrum && address_space_free(headroom)) {
    // FFTW_ESTIMATE plans without trial transforms. The other planner modes
    // run them on the arrays, which would overwrite the loaded image.
    t->forward = fftw_plan_dft_2d(image->height, image->width, image->data, t->spectrum,
                                  FFTW_FORWARD, FFTW_ESTIMATE);
    t->backward = fftw_plan_dft_2d(image->height, image->width, t->spectrum, image->data,
                                   FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  if (t->forward && t->backward) return kGoOn;
  const uint64_t arrays = 2 * static_cast<uint64_t>(count) * sizeof(fftw_complex);
  return fail(c, "\nPogreška u FFTW!\n",
              fftw_failure_message(image->width, image->height, arrays + headroom));
}

// The chosen filter asks for its parameters and scales the spectrum: the
// forward transform's, unshifted (zero frequency at index 0).
int filter_spectrum(CONSOLE* c, int32_t choice, fftw_complex* spectrum, const GRID* image) {
  bool answered = false;
  switch (choice) {
    case 1:
      answered = low_pass(spectrum, image, c);
      break;
    case 2:
      answered = high_pass(spectrum, image, c);
      break;
    default:
      answered = butterworth(spectrum, image, c);
      break;
  }
  return answered ? kGoOn : end_of_input(c);
}

// The output path, the real parts stretched to 0..255 written there, and
// the success line. `reference` is the magnitude the transforms summed,
// against which the writer judges whether any contrast is left.
int save_image(CONSOLE* c, const GRID* image, double reference) {
  LINE_REST rest;
  if (!ask(c, ASK_OUTPUT_PATH, &rest)) return end_of_input(c);
  const WORD* path = c->answer;
  if (!whole_text(path)) {
    return fail(c, "Pogreška u write_PGM!\n",
                unusable_path_message(false, path->text, path->too_long, kWordLimit));
  }
  if (rest.length > 0) tell(c, unused_words_message(path->text, rest.text, rest.cut));
  WRITE_REPORT report{};
  if (!write_image(c, path->text, image, reference, &report)) {
    return fail(c, "Pogreška u write_PGM!\n", write_failure_message(path->text, &report));
  }
  fputs("\nSlika uspješno snimljena!\n\n", c->out);
  return 0;
}

void destroy_transforms(TRANSFORMS* t) {
  if (t->forward) fftw_destroy_plan(t->forward);
  if (t->backward) fftw_destroy_plan(t->backward);
  free_spectrum(t->spectrum);
}

// One run, step by step. Each step either lets the run go on or ends it
// with its status, having said why.
int run(CONSOLE* c) {
  fputs("\nPGM demo\n~~~~~~~~\n\n", c->out);
  GRID* image = nullptr;
  PGM_REPORT report{};
  int status = load_image(c, &image, &report);
  int32_t choice = 0;
  if (status == kGoOn) status = ask_filter(c, &choice);
  TRANSFORMS t{};
  if (status == kGoOn) status = make_transforms(c, image, &t);
  if (status == kGoOn) {
    transform(c, t.forward, image, "Računam spektar…", true);
    status = filter_spectrum(c, choice, t.spectrum, image);
  }
  if (status == kGoOn) {
    // Unnormalised: every sample is now width * height times the true
    // inverse. The stretch in write_PGM removes the factor.
    transform(c, t.backward, image, "Računam izlaznu sliku…", false);
    // The transforms' round-off grows with the magnitudes they summed.
    const double reference = static_cast<double>(image->width) *
                             static_cast<double>(image->height) * report.largest_magnitude;
    status = save_image(c, image, reference);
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
  PROGRESS_LINE progress = progress_line_at(err, out);
  CONSOLE console{in, out, err, &answer, nullptr, 0, &progress};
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
