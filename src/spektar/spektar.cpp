#include "spektar.hpp"

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flat_result.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "pgm.hpp"
#include "picture_warnings.hpp"
#include "spectrum_picture.hpp"
#include "transform_round_off.hpp"
#include "transforms.hpp"

#ifndef OBRADA_VERSION
#error "the build defines OBRADA_VERSION as the project's version"
#endif

const char kSpektarUsage[] =
    "Uporaba: obrada-spektar [OPCIJE] SLIKA.pgm IZLAZ.pgm\n"
    "Spektar slike SLIKA.pgm (tekstni PGM, P2) snima kao sliku iste veličine\n"
    "u IZLAZ.pgm: log(1 + |F|) Fourierove transformacije, razvučen na razine\n"
    "0..255, s nultom frekvencijom u sredini slike, u točki (širina/2, visina/2).\n"
    "\n"
    "  --filtar 1|2|3   spektar nakon filtra, kako ga filtrira obrada: 1 idealni\n"
    "                   niskopropusni, 2 idealni visokopropusni, 3 Butterworthov\n"
    "                   niskopropusni\n"
    "  --granica C      granična frekvencija filtra (s decimalnom točkom ili zarezom)\n"
    "  --red N          red Butterworthova filtra, cijeli broj (samo uz --filtar 3)\n"
    "  --maska          samo pojačanje filtra za veličinu slike: 255 zadržano,\n"
    "                   0 uklonjeno, sivo između\n"
    "  --necentrirano   nulta frekvencija u kutu (0, 0), kako spektar vidi obrada\n"
    "  -h, --help       ove upute\n"
    "  -V, --version    inačica programa\n"
    "\n"
    "Izlazni status: 0 kad je slika snimljena, 1 kad se slika ne može učitati,\n"
    "izračunati ili snimiti, 2 za pogrešnu opciju.\n";

namespace {

int refuse_options(const SPEKTAR_OPTIONS* o, FILE* err) {
  fprintf(err, "obrada-spektar: %s\nZa upute pokrenite „obrada-spektar --help“.\n", o->reason);
  return 2;
}

// The spectrum, filtered when asked, as log magnitudes, the picture's plain
// doubles at the start of the image's samples: the transform of the real parts alone (the imaginary
// parts are 0), half of it, which holds every magnitude, in the image's own samples. When the
// largest coefficient the filter left is no more than the transform's round-off
// (transform_round_off, as obrada judges its result, for the transform planned; the energy taken as
// width * height times the square of `largest_sample`, which bounds it and which the reader found
// at no cost, so that the error's scale is width * height times the largest sample), the picture is
// all 0, as obrada's is for a result that only round-off made, and *round_off is set. Returns
// false, having said why, when the memory or the plan for the transform is missing.
bool spectrum_into_image(const SPEKTAR_OPTIONS* o, GRID* image, double largest_sample,
                         bool* round_off, FILE* err) {
  const uint64_t count = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
  const double energy = static_cast<double>(count) * largest_sample * largest_sample;
  TRANSFORMS t{};
  bool made = make_transforms(image, HALF_SPECTRUM, &t);
  double largest = 0.0;
  double error = 0.0;
  if (made) {
    error = transform_round_off(plan_error_growth(t.forward, t.columns, count), count, energy);
    forward_transform(&t);
    const SPECTRUM_FILTER filter{o->type, o->cutoff, o->order};
    made = log_half_spectrum(image, FRAME{o->centred}, o->filtered ? &filter : nullptr,
                             fastest_log_kernel(), &largest);
  }
  destroy_transforms(&t);
  if (!made) {
    fputs(fftw_failure_message(image->width, image->height,
                               spectrum_bytes(image->width, image->height, HALF_SPECTRUM),
                               transforms_needed(image->width, image->height, HALF_SPECTRUM))
              .text,
          err);
    return false;
  }
  *round_off = range_is_round_off(0.0, largest, count, error);
  if (*round_off) memset(image->data, 0, count * sizeof(double));
  return true;
}

}  // namespace

int run_spektar(int argc, char** argv, FILE* out, FILE* err) {
  const SPEKTAR_OPTIONS o = parse_options(argc, argv);
  switch (o.action) {
    case BAD_OPTIONS:
      return refuse_options(&o, err);
    case SHOW_HELP:
      fputs(kSpektarUsage, out);
      return 0;
    case SHOW_VERSION:
      fputs("obrada-spektar " OBRADA_VERSION "\n", out);
      return 0;
    case SHOW_SPECTRUM:
    case SHOW_MASK:
      break;
  }
  PGM_REPORT read_report{};
  GRID* image = read_PGM_with(o.input, READ_OPTIONS{}, &read_report);
  if (!image) {
    fputs(read_failure_message(o.input, &read_report).text, err);
    return 1;
  }
  // The gain is a fraction of the coefficient kept, the same for every
  // image, so its levels are rounded, not stretched: an all-kept gain stays
  // 255 and half stays 128, where a stretch would make the one black (no
  // contrast) and spread the other over 0..255. The spectrum is stretched
  // like a filtered image, by the plain rule (reference 0): its values are
  // logarithms, whose round-off is relative to themselves.
  bool stretch = true;
  const bool input_flat = samples_all_equal(image);
  bool round_off = false;
  if (o.action == SHOW_MASK) {
    gain_levels(image, o.type, o.cutoff, o.order, FRAME{o.centred});
    stretch = false;
  } else if (!spectrum_into_image(&o, image, read_report.largest_magnitude, &round_off, err)) {
    free_GRID(image);
    return 1;
  }
  WRITE_REPORT write_report{};
  const bool written =
      stretch ? write_PGM_values(o.output, &image->data[0][0], image->width, image->height, 1,
                                 WRITE_OPTIONS{0.0}, &write_report)
              : write_PGM_with(o.output, image, 'r', 0, WRITE_OPTIONS{0.0}, &write_report);
  const int32_t width = image->width, height = image->height;
  free_GRID(image);
  if (!written) {
    fputs(write_failure_message(o.output, &write_report).text, err);
    return 1;
  }
  tell_picture_warnings(&o, width, height, write_report.flat, round_off, input_flat, err);
  return 0;
}
