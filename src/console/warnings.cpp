/*
 * Builds the Croatian warning and note lines as MESSAGE values and prints nothing itself. The
 * message functions share one pattern: open a TEXT_LINE over a local MESSAGE, append fixed text,
 * paths and figures, close it with end_line, and return the message by value. The helpers at the
 * top write figures with a decimal comma and pick the rounding direction that keeps the
 * surrounding sentence true. The texts on cutoffs follow the gain rule that low-pass keeps
 * distances above the cutoff and high-pass those below it, so the thresholds run opposite to the
 * usual reading. A name is first looked up in the converter table, and the entry found supplies
 * the words of the conversion command.
 */
#include "warnings.hpp"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_line.hpp"
#include "shell_word.hpp"
#include "shown_text.hpp"

namespace {

// Searched from the top, and the first match wins. The extension has a second use: for ImageMagick
// entries it is also written into the command as the format prefix, as in webp:, so it must be a
// name that program accepts there.
const CONVERTER kConverters[] = {
    {"png", "PNG", "pnmtopng", false},
    {"jpg", "JPEG", "pnmtojpeg", false},
    {"jpeg", "JPEG", "pnmtojpeg", false},
    {"tif", "TIFF", "pnmtotiff", false},
    {"tiff", "TIFF", "pnmtotiff", false},
    {"gif", "GIF", "pamtogif", false},
    {"bmp", "BMP", "ppmtobmp", false},
    // netpbm writes no WebP.
    {"webp", "WebP", "convert", true},
};

// k ten-thousandths with a decimal comma; trailing zeros dropped.
void add_ten_thousandths(TEXT_LINE* line, long long k) {
  // The fraction is padded to four digits first, so its leading zeros survive when the trailing
  // ones go: 7071 gives 0,7071, 5000 gives 0,5 and 10000 gives 1. In the last case n reaches 0,
  // and the format without %s leaves the digits unused, so no bare comma appears.
  char digits[8];
  snprintf(digits, sizeof digits, "%04lld", k % 10000);
  size_t n = 4;
  while (n > 0 && digits[n - 1] == '0') n--;
  digits[n] = '\0';
  add_format(line, n > 0 ? "%lld,%s" : "%lld", k / 10000, digits);
}

// A distance with four decimals, rounded down so that "below it" stays
// true, or `up` so that "above it" does.
void add_distance(TEXT_LINE* line, double d, bool up = false) {
  // For d = 0.70710678 this is 7071.0678, shown as 0,7071 rounded down and as 0,7072 rounded up.
  const double e4 = d * 10000.0;
  add_ten_thousandths(line, static_cast<long long>(up ? std::ceil(e4) : std::floor(e4)));
}

// A fraction as a percentage with one decimal and a decimal comma, rounded
// toward 50 %, so that "nearly all" and "nearly none" stay true.
void add_percent(TEXT_LINE* line, double fraction) {
  // 0.9996 is 999.6 tenths and becomes 99,9 %, not 100,0 %; 0.0004 is 0.4 tenths and becomes 0,1
  // %, not 0,0 %. Only a fraction that is 1 after scaling reads 100,0 %.
  const double tenths = fraction * 1000.0;
  const long long k =
      static_cast<long long>(fraction >= 0.5 ? std::floor(tenths) : std::ceil(tenths));
  add_format(line, "%lld,%lld %%", k / 10, k % 10);
}

// A number at least 0 with three significant digits and a decimal comma,
// in the e notation below a thousandth; rounded up when `up`, so that "at
// most it" stays true, else to nearest.
void add_small_number(TEXT_LINE* line, double x, bool up) {
  const char* format = x != 0 && x < 1e-3 ? "%.2e" : "%.3g";
  char text[32];
  snprintf(text, sizeof text, format, x);
  // The printed text is read back to see whether rounding went below x. For x = 0.0012341 the text
  // is 0.00123, the unit is 10^(-3-2) = 0.00001, and the result is 0.00124. An x of 0 prints
  // exactly and never reaches the logarithm.
  if (up && strtod(text, nullptr) < x) {
    // One step of the third digit up.
    const double unit = std::pow(10.0, std::floor(std::log10(x)) - 2);
    snprintf(text, sizeof text, format, strtod(text, nullptr) + unit);
  }
  // The comma goes in last, because strtod above has to read the text with its point.
  for (char* p = text; *p; p++) {
    if (*p == '.') *p = ',';
  }
  add_text(line, text);
}

// Which cutoffs keep something of a spectrum this size, for this filter.
void add_kept_range(TEXT_LINE* line, const FLAT_RESULT* f) {
  // With no coefficient besides the mean there is no cutoff to recommend, and next holds no
  // distance that could be printed, so this must come before the switch.
  if (f->next < 0)
    return add_text(line,
                    "slika 1 × 1 ima samo srednju svjetlinu, pa kontrast ne daje nijedan filtar");
  switch (f->type) {
    case IDEAL_LOW_PASS:
      add_format(line, "niskopropusni filtar na slici %d × %d ", f->width, f->height);
      // The gain is 1 where d > cutoff. With farthest 0.5 and next 0.48, a cutoff of 0.49 keeps
      // only the mean and 0.47 keeps more, so two limits are given. When both distances are equal,
      // one limit covers both.
      if (f->next < f->farthest) {
        add_text(line, "zadržava nešto uz graničnu frekvenciju manju od ");
        add_distance(line, f->farthest);
        add_text(line, ", a više od srednje svjetline uz manju od ");
        add_distance(line, f->next);
      } else {
        add_text(line, "zadržava više od srednje svjetline uz graničnu frekvenciju manju od ");
        add_distance(line, f->farthest);
      }
      break;
    case IDEAL_HIGH_PASS:
      // The gain is 1 where d < cutoff and the smallest distance is 0, in the middle of the
      // spectrum, so a cutoff above 0 always catches something.
      add_text(line,
               "visokopropusni filtar zadržava nešto (najviše frekvencije) uz svaku graničnu "
               "frekvenciju veću od 0");
      break;
    case BUTTERWORTH_LOW_PASS:
      if (f->order > 0) {
        add_format(line,
                   "Butterworthov filtar jačine %d na slici %d × %d propušta barem polovicu "
                   "najniže frekvencije osim srednje svjetline uz graničnu frekvenciju po "
                   "apsolutnoj vrijednosti do ",
                   f->order, f->width, f->height);
        add_ten_thousandths(line, f->half_kept_e4);
      } else if (f->order < 0) {
        // Below 2^-75 the square of the single-precision cutoff is 0, and
        // the gain with it everywhere.
        add_format(line,
                   "Butterworthov filtar jačine %d propušta nešto uz svaku graničnu frekvenciju "
                   "čija je apsolutna vrijednost veća od 2^-75 (oko 2,65e-23; kvadrat manje "
                   "granične frekvencije u jednostrukoj preciznosti je 0)",
                   f->order);
      } else {
        // A ratio to the power 0 is 1, so the gain is 1 / (1 + 1) whatever the cutoff.
        add_text(line, "Butterworthov filtar jačine 0 propušta polovicu svega");
      }
      break;
  }
}

}  // namespace

MESSAGE arguments_message(const char* first, int count) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Upozorenje: obrada ne prima argumente (zadano je ");
  add_path(&line, first);
  // count includes the argument already shown: 3 arguments give the first one and "i još 2".
  if (count > 1) add_format(&line, " i još %d", count - 1);
  add_text(&line,
           "), nego odgovore čita sa standardnog ulaza, npr. printf 'photo.pgm 1 0.5 out.pgm\\n' "
           "| obrada; opis daje man obrada.");
  end_line(&line);
  return m;
}

// The result points into the static table, so it stays valid and must not be freed.
const CONVERTER* converter_for_name(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = strrchr(base, '.');
  // Searching after the last slash keeps a dot in a directory name from counting, as in a.b/out. A
  // name that only begins with a dot, such as .png, has no extension either.
  if (!dot || dot == base) return nullptr;
  const char* extension = dot + 1;
  for (const CONVERTER& c : kConverters) {
    if (strcasecmp(extension, c.extension) == 0) return &c;
  }
  return nullptr;
}

// c is read without a check, so a null from converter_for_name must not be passed on.
MESSAGE other_format_name_message(const char* path, const CONVERTER* c) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Upozorenje: datoteka ");
  add_path(&line, path);
  add_format(&line,
             " je tekstni PGM (P2), kakav program uvijek piše, bez obzira na nastavak imena; u "
             "pravi %s je pretvara naredba: ",
             c->format);
  // Remembers where the command starts, so that it can be taken back whole if it does not fit.
  const size_t mark = line.length;
  const size_t n = strlen(path);
  // A redirection empties its file before the converter reads it, so the
  // result goes beside it first. ImageMagick is told both formats: the
  // names say otherwise.
  add_format(&line, c->imagemagick ? "%s pgm:" : "%s ", c->program);
  // For out.png the words come to: pnmtopng out.png > out.png.tmp && mv out.png.tmp out.png. The
  // .tmp follows the quoted path without a space, so the shell joins both into one word, and &&
  // leaves the original in place when the converter fails.
  add_shell_word(&line, path, n);
  if (c->imagemagick) add_format(&line, " %s:", c->extension);
  if (!c->imagemagick) add_text(&line, " > ");
  add_shell_word(&line, path, n);
  add_text(&line, ".tmp && mv ");
  add_shell_word(&line, path, n);
  add_text(&line, ".tmp ");
  add_shell_word(&line, path, n);
  // A full line counts as cut off. Half a command could be pasted and do something else, so it is
  // dropped back to the mark and only the program is named.
  const bool too_long = line.length >= line.room;
  if (too_long) {
    line.length = mark;
    line.text[mark] = '\0';
    add_format(&line, "programom %s (naredba s tako dugim putem ne stane u redak).", c->program);
  }
  end_line(&line);
  return m;
}

MESSAGE flat_result_message(const FLAT_RESULT* f) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  switch (f->cause) {
    case FLAT_INPUT:
      add_text(&line,
               "Upozorenje: rezultat nema kontrasta jer su svi uzorci ulazne slike jednaki, pa su "
               "sve razine snimljene slike 0; to ne mijenja nijedan filtar.");
      break;
    case FLAT_ALL_REMOVED:
    case FLAT_MEAN_ONLY:
      add_text(&line, f->cause == FLAT_ALL_REMOVED
                          ? "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine "
                            "snimljene slike 0; "
                          : "Upozorenje: filtar je propustio samo srednju svjetlinu (nultu "
                            "frekvenciju), pa rezultat nema kontrasta i sve su razine snimljene "
                            "slike 0; ");
      add_kept_range(&line, f);
      add_text(&line, ".");
      break;
    case FLAT_ROUND_OFF:
      if (!(f->bound > 0)) {
        // The caller knows no figures (obrada-spektar judges its picture
        // by its own rule): the claim without them.
        add_text(&line,
                 "Upozorenje: rezultat nema kontrasta: ono što je filtar ostavio ne prelazi "
                 "granicu do koje na ovoj slici seže šum zaokruživanja transformacija, pa su sve "
                 "razine snimljene slike 0; slabiji kontrast od te granice program ne razlikuje "
                 "od šuma.");
        break;
      }
      add_text(&line, "Upozorenje: rezultat nema kontrasta: raspon koji je filtar ostavio, ");
      // The range goes to nearest and the bound up, so "not greater than" still reads true: a
      // range of 1.2344 and a bound of 1.2346 show as 1,23 and 1,24.
      add_small_number(&line, f->range, false);
      add_text(&line,
               " razine ulazne slike, nije veći od granice do koje na ovoj slici seže šum "
               "zaokruživanja transformacija, ");
      add_small_number(&line, f->bound, true);
      add_text(&line,
               " razine, pa su sve razine snimljene slike 0; slabiji kontrast od te granice "
               "program ne razlikuje od šuma.");
      break;
  }
  end_line(&line);
  return m;
}

MESSAGE filter_effect_message(const FILTER_EFFECT* e) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  const FLAT_RESULT* f = &e->filter;
  // Any kind other than EFFECT_KEPT_NEARLY_ALL is worded as a removal, so the caller must leave
  // out EFFECT_WORTH_NO_WORD.
  const bool kept = e->kind == EFFECT_KEPT_NEARLY_ALL;
  add_text(&line, "Napomena: ");
  // filter_effect reports order 0 as kept = 1, though every gain is 1/2. It is handled first,
  // since the percentage sentence below would claim that 100,0 % was kept.
  if (f->type == BUTTERWORTH_LOW_PASS && f->order == 0) {
    add_text(&line,
             "Butterworthov filtar jačine 0 propušta polovicu svake frekvencije, pa je slika "
             "nakon rastezanja nepromijenjena; jačina 1 ili veća uklanja visoke frekvencije, to "
             "više što je granična frekvencija veća.");
    end_line(&line);
    return m;
  }
  switch (f->type) {
    case IDEAL_LOW_PASS:
      add_text(&line, "niskopropusni filtar");
      break;
    case IDEAL_HIGH_PASS:
      add_text(&line, "visokopropusni filtar");
      break;
    case BUTTERWORTH_LOW_PASS:
      add_format(&line, "Butterworthov filtar jačine %d", f->order);
      break;
  }
  add_text(&line, kept ? " zadržao je " : " uklonio je ");
  // filter_effect stores the kept share in both cases; the removal sentence needs its complement,
  // so kept = 0.0004 is told as 99,9 % removed.
  add_percent(&line, kept ? e->kept : 1.0 - e->kept);
  add_format(&line, " energije slike osim srednje svjetline, pa je %s; ",
             kept ? "slika gotovo nepromijenjena" : "od slike ostalo gotovo ništa");
  switch (f->type) {
    case IDEAL_LOW_PASS:
      add_format(&line,
                 "niskopropusni filtar na slici %d × %d uklanja to više što je granična "
                 "frekvencija veća: nešto uz graničnu frekvenciju od 0, a više od srednje "
                 "svjetline zadržava uz manju od ",
                 f->width, f->height);
      add_distance(&line, f->next);
      break;
    case IDEAL_HIGH_PASS:
      add_format(&line,
                 "visokopropusni filtar na slici %d × %d zadržava to više što je granična "
                 "frekvencija veća: nešto uz svaku veću od 0, a sve uz veću od ",
                 f->width, f->height);
      // All is kept only above farthest, so this limit is rounded up. For 0.70710678 a printed
      // 0,7071 would wrongly promise that a cutoff of 0.707105 keeps everything.
      add_distance(&line, f->farthest, true);
      break;
    case BUTTERWORTH_LOW_PASS:
      if (f->order > 0) {
        add_format(&line,
                   "on na slici %d × %d uklanja to više što je granična frekvencija po apsolutnoj "
                   "vrijednosti veća, a barem polovicu najniže frekvencije osim srednje "
                   "svjetline propušta uz graničnu frekvenciju po apsolutnoj vrijednosti do ",
                   f->width, f->height);
        // Already a whole number of ten-thousandths, so it is printed as it stands, without
        // rounding.
        add_ten_thousandths(&line, f->half_kept_e4);
      } else {
        // A negative order turns the ratio over. At d = 0.2 and order -1, a cutoff of 0.2 gives a
        // gain of 0.5, and 0.4 gives 1 / (1 + 1/4) = 0.8.
        add_text(&line,
                 "uz negativnu jačinu on propušta to više što je granična frekvencija po "
                 "apsolutnoj vrijednosti veća");
      }
      break;
  }
  add_text(&line, ".");
  end_line(&line);
  return m;
}
