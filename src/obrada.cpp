#include "obrada.hpp"

#include <errno.h>

#include "messages.hpp"
#include "spectrum.hpp"
#include "transform_memory.hpp"

namespace {

constexpr char kEndOfInput[] = "\nNeočekivan kraj ulaza!\n";
constexpr char kInputPrompt[] = "PGM datoteka za učitati: ";
constexpr char kChoicePrompt[] = "\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): ";
constexpr char kCutoffPrompt[] = "\nUnesite graničnu frekvenciju: ";
constexpr char kOrderPrompt[] = "\nUnesite jačinu zamagljenja (1-min | 2-avg | 3-max): ";
constexpr char kOutputPrompt[] = "\nIme izlazne PGM datoteka: ";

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
bool ask(CONSOLE* c, const char* prompt, LINE_REST* rest = nullptr) {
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

int end_of_input(CONSOLE* c) {
  fputs(kEndOfInput, c->out);
  tell(c, unanswered_message(c->unanswered, c->answer->read_errno));
  return 1;
}

// Asks until the answer parses; false when the input ends first. `comma`
// lets a decimal comma stand for the point.
template <typename T>
bool ask_until(CONSOLE* c, const char* prompt, bool (*parse)(const char*, T*), bool comma,
               T* value) {
  for (;;) {
    if (!ask(c, prompt)) return false;
    if (!whole_text(c->answer)) continue;
    if (comma) decimal_comma_to_point(c->answer);
    if (parse(c->answer->text, value)) return true;
  }
}

bool ask_cutoff(CONSOLE* c, float* cutoff) {
  return ask_until(c, kCutoffPrompt, cutoff_from_word, true, cutoff);
}

bool ask_order(CONSOLE* c, int32_t* order) {
  return ask_until(c, kOrderPrompt, order_from_word, false, order);
}

// The output path, and the file written there.
int write_output(CONSOLE* c, const GRID* image, double reference) {
  LINE_REST rest;
  if (!ask(c, kOutputPrompt, &rest)) return end_of_input(c);
  const WORD* path = c->answer;
  if (!whole_text(path)) {
    fputs("Pogreška u write_PGM!\n", c->out);
    tell(c, unusable_path_message(false, path->text, path->too_long, kWordLimit));
    return 1;
  }
  if (rest.length > 0) tell(c, unused_words_message(path->text, rest.text, rest.cut));
  WRITE_REPORT report{};
  if (!write_PGM_report(path->text, image, 'r', 1, reference, &report)) {
    fputs("Pogreška u write_PGM!\n", c->out);
    tell(c, write_failure_message(path->text, &report));
    return 1;
  }
  fputs("\nSlika uspješno snimljena!\n\n", c->out);
  return 0;
}

// From the forward transform to the written file, with the spectrum and
// both plans ready.
int filter_and_write(GRID* image, double largest_magnitude, fftw_complex* spectrum,
                     fftw_plan forward, fftw_plan backward, int32_t choice, CONSOLE* c) {
  fftw_execute(forward);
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
  if (!answered) return end_of_input(c);
  // Unnormalised: every sample is now width * height times the true
  // inverse. The stretch in write_PGM removes the factor.
  fftw_execute(backward);
  // The transforms' round-off grows with the magnitudes they summed, so the
  // writer judges whether any contrast is left against that scale.
  const double reference =
      static_cast<double>(image->width) * static_cast<double>(image->height) * largest_magnitude;
  return write_output(c, image, reference);
}

int transform(GRID* image, double largest_magnitude, int32_t choice, CONSOLE* c) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  fftw_complex* spectrum = new_spectrum(count);
  fftw_plan forward = nullptr;
  fftw_plan backward = nullptr;
  // FFTW ends the process when it cannot allocate, so the room its plans
  // and runs may take (and what the writer needs after them) must be there
  // before it starts.
  const uint64_t headroom = transform_headroom(image->width, image->height);
  if (spectrum && address_space_free(headroom)) {
    // FFTW_ESTIMATE plans without trial transforms. The other planner modes
    // run them on the arrays, which would overwrite the loaded image.
    forward = fftw_plan_dft_2d(image->height, image->width, image->data, spectrum, FFTW_FORWARD,
                               FFTW_ESTIMATE);
    backward = fftw_plan_dft_2d(image->height, image->width, spectrum, image->data, FFTW_BACKWARD,
                                FFTW_ESTIMATE);
  }
  int status = 1;
  if (forward && backward) {
    status = filter_and_write(image, largest_magnitude, spectrum, forward, backward, choice, c);
  } else {
    fputs("\nPogreška u FFTW!\n", c->out);
    const uint64_t arrays = 2 * static_cast<uint64_t>(count) * sizeof(fftw_complex);
    tell(c, fftw_failure_message(image->width, image->height, arrays + headroom));
  }
  if (forward) fftw_destroy_plan(forward);
  if (backward) fftw_destroy_plan(backward);
  free_spectrum(spectrum);
  return status;
}

int dialogue(CONSOLE* c) {
  fputs("\nPGM demo\n~~~~~~~~\n\n", c->out);
  if (!ask(c, kInputPrompt)) return end_of_input(c);
  const WORD* path = c->answer;
  PGM_REPORT report{};
  GRID* image = whole_text(path) ? read_PGM_report(path->text, &report) : nullptr;
  if (!image) {
    fputs("Pogreška u read_PGM!\n", c->out);
    tell(c, whole_text(path) ? read_failure_message(path->text, &report)
                             : unusable_path_message(true, path->text, path->too_long, kWordLimit));
    return 1;
  }
  fprintf(c->out, "\nPGM slika uspješno učitana:\n  širina = %d\n  visina = %d\n", image->width,
          image->height);

  int32_t choice = 0;
  int status = -1;
  while (choice < 1 || choice > 3) {
    if (!ask(c, kChoicePrompt)) {
      status = end_of_input(c);
      break;
    }
    choice = 0;
    if (whole_text(c->answer)) {
      decimal_comma_to_point(c->answer);
      choice = choice_from_word(c->answer->text);
    }
    fprintf(c->out, "\n%d", choice);
  }
  if (status < 0) status = transform(image, report.largest_magnitude, choice, c);
  // The run is over; released here so that the dialogue can run again in
  // the same process.
  free_GRID(image);
  return status;
}

}  // namespace

bool low_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* console) {
  float cutoff = 0;
  if (!ask_cutoff(console, &cutoff)) return false;
  ideal_low_pass(spectrum, grid, cutoff);
  return true;
}

bool high_pass(fftw_complex* spectrum, const GRID* grid, CONSOLE* console) {
  float cutoff = 0;
  if (!ask_cutoff(console, &cutoff)) return false;
  ideal_high_pass(spectrum, grid, cutoff);
  return true;
}

bool butterworth(fftw_complex* spectrum, const GRID* grid, CONSOLE* console) {
  float cutoff = 0;
  int32_t order = 0;
  if (!ask_cutoff(console, &cutoff) || !ask_order(console, &order)) return false;
  butterworth_low_pass(spectrum, grid, cutoff, order);
  return true;
}

int run_obrada_checked(FILE* in, FILE* out, FILE* err, int* out_errno) {
  *out_errno = 0;
  WORD answer;
  if (!new_word(&answer)) {
    // Nothing has been asked yet; without this buffer nothing can be.
    fputs("Nema dovoljno memorije ni za odgovore.\n", err);
    return 1;
  }
  CONSOLE console{in, out, err, &answer, nullptr, 0};
  const int status = dialogue(&console);
  free_word(&answer);
  flush_out(&console);
  *out_errno = console.out_errno;
  return status;
}

int run_obrada(FILE* in, FILE* out, FILE* err) {
  int out_errno = 0;
  return run_obrada_checked(in, out, err, &out_errno);
}
