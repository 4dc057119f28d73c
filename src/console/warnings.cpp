#include "warnings.hpp"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "find_tools.hpp"
#include "message_line.hpp"
#include "shell_word.hpp"
#include "shown_text.hpp"

namespace {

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

// A distance with four decimals and a decimal comma, rounded down, so that
// "below it" stays true; trailing zeros dropped.
void add_distance(TEXT_LINE* line, double d) {
  const long long k = static_cast<long long>(std::floor(d * 10000.0));
  char digits[8];
  snprintf(digits, sizeof digits, "%04lld", k % 10000);
  size_t n = 4;
  while (n > 0 && digits[n - 1] == '0') n--;
  digits[n] = '\0';
  add_format(line, n > 0 ? "%lld,%s" : "%lld", k / 10000, digits);
}

// Which cutoffs keep something of a spectrum this size, for this filter.
void add_kept_range(TEXT_LINE* line, const FLAT_RESULT* f) {
  if (f->next < 0) {
    add_text(line, "slika 1 × 1 ima samo srednju svjetlinu, pa kontrast ne daje nijedan filtar");
    return;
  }
  switch (f->type) {
    case IDEAL_LOW_PASS:
      add_format(line, "niskopropusni filtar na slici %d × %d ", f->width, f->height);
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
      add_text(line,
               "visokopropusni filtar zadržava nešto (najviše frekvencije) uz svaku graničnu "
               "frekvenciju veću od 0");
      break;
    case BUTTERWORTH_LOW_PASS:
      if (f->order > 0) {
        add_format(line,
                   "Butterworthov filtar jačine %d na slici %d × %d propušta barem polovicu "
                   "najniže frekvencije osim srednje svjetline uz graničnu frekvenciju do ",
                   f->order, f->width, f->height);
        add_distance(line, f->next);
      } else if (f->order < 0) {
        add_format(line,
                   "Butterworthov filtar jačine %d propušta nešto uz svaku graničnu frekvenciju "
                   "osim 0",
                   f->order);
      } else {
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
  if (count > 1) add_format(&line, " i još %d", count - 1);
  add_text(&line,
           "), nego odgovore čita sa standardnog ulaza, npr. printf 'photo.pgm 1 0.5 out.pgm\\n' "
           "| obrada; opis daje man obrada.");
  end_line(&line);
  return m;
}

const CONVERTER* converter_for_name(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = strrchr(base, '.');
  if (!dot || dot == base) return nullptr;
  const char* extension = dot + 1;
  for (const CONVERTER& c : kConverters) {
    if (strcasecmp(extension, c.extension) == 0) return &c;
  }
  return nullptr;
}

MESSAGE other_format_name_message(const char* path, const CONVERTER* c, unsigned tools) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Upozorenje: datoteka ");
  add_path(&line, path);
  add_format(&line,
             " je tekstni PGM (P2), kakav program uvijek piše, bez obzira na nastavak imena; u "
             "pravi %s je pretvara naredba: ",
             c->format);
  const size_t mark = line.length;
  const size_t n = strlen(path);
  // A redirection empties its file before the converter reads it, so the
  // result goes beside it first. ImageMagick is told both formats: the
  // names say otherwise.
  const bool magick = c->imagemagick && (tools & TOOL_MAGICK) != 0;
  if (c->imagemagick) {
    add_text(&line, magick ? "magick pgm:" : "convert pgm:");
  } else {
    add_text(&line, c->program);
  }
  if (!c->imagemagick) add_text(&line, " ");
  add_shell_word(&line, path, n);
  if (c->imagemagick) {
    add_format(&line, " %s:", c->extension);
  } else {
    add_text(&line, " > ");
  }
  add_shell_word(&line, path, n);
  add_text(&line, ".tmp && mv ");
  add_shell_word(&line, path, n);
  add_text(&line, ".tmp ");
  add_shell_word(&line, path, n);
  const bool too_long = line.length >= line.room;
  if (too_long) {
    line.length = mark;
    line.text[mark] = '\0';
    add_format(&line, "programom %s (naredba s tako dugim putem ne stane u redak)",
               magick ? "magick" : c->program);
  }
  if (c->imagemagick && (tools & (TOOL_MAGICK | TOOL_CONVERT)) == 0) {
    add_text(&line, " (ImageMagick nije instaliran: apt install imagemagick)");
  }
  if (too_long) add_text(&line, ".");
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
      add_text(
          &line,
          "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; ");
      add_kept_range(&line, f);
      add_text(&line, ".");
      break;
    case FLAT_MEAN_ONLY:
      add_text(&line,
               "Upozorenje: filtar je propustio samo srednju svjetlinu (nultu frekvenciju), pa "
               "rezultat nema kontrasta i sve su razine snimljene slike 0; ");
      add_kept_range(&line, f);
      add_text(&line, ".");
      break;
    case FLAT_ROUND_OFF:
      add_text(&line,
               "Upozorenje: rezultat nema kontrasta: na frekvencijama koje je filtar propustio "
               "slika nema gotovo ničega, pa je ostao samo šum zaokruživanja i sve su razine "
               "snimljene slike 0.");
      break;
  }
  end_line(&line);
  return m;
}
