#include "obrada.hpp"

#include "answers.hpp"
#include "spectrum.hpp"

namespace {

constexpr char kEndOfInput[] = "\nNeočekivan kraj ulaza!\n";

// Writes a prompt and reads the answer. The flush puts the prompt on a
// terminal before the user types.
bool ask(FILE* in, FILE* out, const char* prompt, WORD* answer) {
  fputs(prompt, out);
  fflush(out);
  return read_word(in, answer);
}

// Asks until the answer parses; false when the input ends first.
template <typename T>
bool ask_until(FILE* in, FILE* out, const char* prompt, bool (*parse)(const char*, T*), T* value) {
  WORD answer{};
  bool ok;
  do {
    ok = ask(in, out, prompt, &answer);
  } while (ok && !(whole_text(&answer) && parse(answer.text, value)));
  free_word(&answer);
  return ok;
}

bool ask_cutoff(FILE* in, FILE* out, float* cutoff) {
  return ask_until(in, out, "\nUnesite graničnu frekvenciju: ", cutoff_from_word, cutoff);
}

bool ask_order(FILE* in, FILE* out, int32_t* order) {
  return ask_until(
      in, out, "\nUnesite jačinu zamagljenja (1-min | 2-avg | 3-max): ", order_from_word, order);
}

int end_of_input(FILE* out) {
  fputs(kEndOfInput, out);
  return 1;
}

// From the forward transform to the written file, with the spectrum and
// both plans ready.
int filter_and_write(GRID* image, fftw_complex* spectrum, fftw_plan forward, fftw_plan backward,
                     int32_t choice, FILE* in, FILE* out, WORD* answer) {
  fftw_execute(forward);
  bool answered = false;
  switch (choice) {
    case 1:
      answered = low_pass(spectrum, image, in, out);
      break;
    case 2:
      answered = high_pass(spectrum, image, in, out);
      break;
    default:
      answered = butterworth(spectrum, image, in, out);
      break;
  }
  if (!answered) return end_of_input(out);
  // Unnormalised: every sample is now width * height times the true
  // inverse. The stretch in write_PGM removes the factor.
  fftw_execute(backward);

  if (!ask(in, out, "\nIme izlazne PGM datoteka: ", answer)) return end_of_input(out);
  if (!whole_text(answer) || !write_PGM(answer->text, image, 'r', 1)) {
    fputs("Pogreška u write_PGM!\n", out);
    return 1;
  }
  fputs("\nSlika uspješno snimljena!\n\n", out);
  return 0;
}

int transform(GRID* image, int32_t choice, FILE* in, FILE* out, WORD* answer) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  fftw_complex* spectrum = new_spectrum(count);
  fftw_plan forward = nullptr;
  fftw_plan backward = nullptr;
  if (spectrum) {
    // FFTW_ESTIMATE plans without trial transforms. The other planner modes
    // run them on the arrays, which would overwrite the loaded image.
    forward = fftw_plan_dft_2d(image->height, image->width, image->data, spectrum, FFTW_FORWARD,
                               FFTW_ESTIMATE);
    backward = fftw_plan_dft_2d(image->height, image->width, spectrum, image->data, FFTW_BACKWARD,
                                FFTW_ESTIMATE);
  }
  int status = 1;
  if (spectrum && forward && backward) {
    status = filter_and_write(image, spectrum, forward, backward, choice, in, out, answer);
  } else {
    fputs("Pogreška u FFTW!\n", out);
  }
  if (forward) fftw_destroy_plan(forward);
  if (backward) fftw_destroy_plan(backward);
  free_spectrum(spectrum);
  return status;
}

int dialogue(FILE* in, FILE* out, WORD* answer) {
  fputs("\nPGM demo\n~~~~~~~~\n\n", out);
  if (!ask(in, out, "PGM datoteka za učitati: ", answer)) return end_of_input(out);
  GRID* image = whole_text(answer) ? read_PGM(answer->text) : nullptr;
  if (!image) {
    fputs("Pogreška u read_PGM!\n", out);
    return 1;
  }
  fprintf(out, "\nPGM slika uspješno učitana:\n  širina = %d\n  visina = %d\n", image->width,
          image->height);

  int32_t choice = 0;
  int status = -1;
  while (choice < 1 || choice > 3) {
    if (!ask(in, out, "\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): ", answer)) {
      status = end_of_input(out);
      break;
    }
    choice = whole_text(answer) ? choice_from_word(answer->text) : 0;
    fprintf(out, "\n%d", choice);
  }
  if (status < 0) status = transform(image, choice, in, out, answer);
  // The run is over; released here so that the dialogue can run again in
  // the same process.
  free_GRID(image);
  return status;
}

}  // namespace

bool low_pass(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out) {
  float cutoff = 0;
  if (!ask_cutoff(in, out, &cutoff)) return false;
  ideal_low_pass(spectrum, grid, cutoff);
  return true;
}

bool high_pass(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out) {
  float cutoff = 0;
  if (!ask_cutoff(in, out, &cutoff)) return false;
  ideal_high_pass(spectrum, grid, cutoff);
  return true;
}

bool butterworth(fftw_complex* spectrum, const GRID* grid, FILE* in, FILE* out) {
  float cutoff = 0;
  int32_t order = 0;
  if (!ask_cutoff(in, out, &cutoff) || !ask_order(in, out, &order)) return false;
  butterworth_low_pass(spectrum, grid, cutoff, order);
  return true;
}

int run_obrada(FILE* in, FILE* out) {
  WORD answer{};
  const int status = dialogue(in, out, &answer);
  free_word(&answer);
  fflush(out);
  return status;
}
