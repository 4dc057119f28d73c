#include "messages.hpp"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shown_text.hpp"

namespace {

// A line in a MESSAGE. One byte is always kept back for the closing line
// feed, so that a line cut short still ends in one.
TEXT_LINE line_in(MESSAGE* m) {
  m->text[0] = '\0';
  return TEXT_LINE{m->text, 0, sizeof m->text - 2};
}

__attribute__((format(printf, 2, 3))) void addf(TEXT_LINE* line, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) add_bytes(line, buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

void finish(TEXT_LINE* line) {
  line->text[line->length++] = '\n';
  line->text[line->length] = '\0';
}

// The name offered for a converted copy: the path without its extension,
// then "-p2.pgm".
void add_converted_name(TEXT_LINE* line, const char* path) {
  const size_t n = strlen(path);
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = strrchr(base, '.');
  const size_t stem = dot && dot > base ? static_cast<size_t>(dot - path) : n;
  add_shell_word(line, path, stem, "-p2.pgm");
}

// The netpbm or ImageMagick command that makes a plain PGM of `path`:
// `lead`, then the command, which ends the line. Should the command not fit
// in the line (only a path longer than any the system opens makes one that
// long), the line names the programs instead: `other_lead`, their names and
// why the command is missing, with a full stop.
void add_command(TEXT_LINE* line, const char* lead, const char* other_lead, const char* path,
                 int convert) {
  const size_t mark = line->length;
  add_text(line, lead);
  const size_t n = strlen(path);
  if (convert == 0) {
    add_text(line, "pnmtoplainpnm ");
    add_shell_word(line, path, n);
  } else if (convert == 1) {
    add_text(line, "ppmtopgm ");
    add_shell_word(line, path, n);
    add_text(line, " | pnmtoplainpnm");
  } else {
    add_text(line, "convert ");
    add_shell_word(line, path, n);
    add_text(line, " -colorspace Gray -compress none ");
  }
  if (convert != 2) add_text(line, " > ");
  add_converted_name(line, path);
  if (line->length < line->room) return;
  line->length = mark;
  line->text[mark] = '\0';
  add_text(line, other_lead);
  add_text(line, convert == 0   ? "programom pnmtoplainpnm"
                 : convert == 1 ? "programima ppmtopgm i pnmtoplainpnm"
                                : "programom convert");
  add_text(line, " (naredba s tako dugim putem ne stane u redak).");
}

// The system's reason in the C library's words.
void add_errno(TEXT_LINE* line, int sys_errno) {
  if (sys_errno == 0) {
    add_text(line, "razlog nije poznat");
  } else {
    add_text(line, strerror(sys_errno));
  }
}

struct GLOSS {
  int sys_errno;
  const char* words;
};

// A short Croatian reason for the usual errno values, then the system's
// own words in parentheses; `fallback` when the table has none.
void add_reason(TEXT_LINE* line, const GLOSS* table, size_t n, int sys_errno,
                const char* fallback) {
  const char* words = fallback;
  for (size_t i = 0; i < n; i++) {
    if (table[i].sys_errno == sys_errno) words = table[i].words;
  }
  add_text(line, words);
  add_text(line, " (");
  add_errno(line, sys_errno);
  add_text(line, ")");
}

const GLOSS kOpenGloss[] = {
    {ENOENT, "datoteka ne postoji"},    {EACCES, "nema dozvole za čitanje"},
    {EPERM, "nema dozvole za čitanje"}, {ENOTDIR, "dio puta nije mapa"},
    {ENAMETOOLONG, "ime je predugo"},   {ELOOP, "previše simboličkih poveznica"},
    {ENOMEM, "nema dovoljno memorije"}, {EMFILE, "otvoreno je previše datoteka"},
};

const GLOSS kWriteGloss[] = {
    {ENOENT, "mapa ne postoji"},
    {EACCES, "nema dozvole za pisanje"},
    {EPERM, "nema dozvole za pisanje"},
    {ENOSPC, "disk je pun"},
    {EDQUOT, "kvota diska je potrošena"},
    {EISDIR, "to je mapa"},
    {EROFS, "datotečni sustav je samo za čitanje"},
    {ENOTDIR, "dio puta nije mapa"},
    {EIO, "pogreška uređaja"},
    {ENAMETOOLONG, "ime je predugo"},
    {EFBIG, "datoteka bi bila prevelika"},
    {ENOMEM, "nema dovoljno memorije"},
    {ETXTBSY, "datoteka je u upotrebi"},
    {ELOOP, "previše simboličkih poveznica"},
};

const GLOSS kOutputGloss[] = {
    {ENOSPC, "disk je pun"},
    {EPIPE, "program koji je čitao izlaz završio je"},
    {EBADF, "standardni izlaz je zatvoren"},
    {EIO, "pogreška uređaja"},
};

// What a file that is not a plain PGM shows in its first bytes, and how to
// convert it.
struct FORMAT {
  const char* magic;
  size_t magic_length;
  const char* what;
  int convert;  // 0: pnmtoplainpnm, 1: ppmtopgm | pnmtoplainpnm, 2: convert
};

const FORMAT kFormats[] = {
    {"P5", 2, "binarni PGM (P5)", 0},
    {"P1", 2, "tekstni PBM (P1), crno-bijela slika", 1},
    {"P4", 2, "binarni PBM (P4), crno-bijela slika", 1},
    {"P3", 2, "tekstni PPM (P3), slika u boji", 1},
    {"P6", 2, "binarni PPM (P6), slika u boji", 1},
    {"\x89PNG", 4, "slika PNG", 2},
    {"\xFF\xD8\xFF", 3, "slika JPEG", 2},
    {"GIF8", 4, "slika GIF", 2},
    {"II*\0", 4, "slika TIFF", 2},
    {"MM\0*", 4, "slika TIFF", 2},
};

// Returns true when the line is complete: it ends in the converting
// command, or in the programs' names and a full stop.
bool add_not_p2(TEXT_LINE* line, const char* path, const PGM_REPORT* r) {
  const size_t have = r->magic_length < sizeof r->magic ? r->magic_length : sizeof r->magic;
  const FORMAT* format = nullptr;
  for (const FORMAT& f : kFormats) {
    if (have >= f.magic_length && memcmp(r->magic, f.magic, f.magic_length) == 0) format = &f;
  }
  if (!format) {
    add_text(line, "ne počinje s „P2“ nego s „");
    for (size_t i = 0; i < have; i++) {
      const unsigned char c = r->magic[i];
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        add_bytes(line, reinterpret_cast<const char*>(&c), 1);
      } else {
        addf(line, "\\x%02X", c);
      }
    }
    add_text(line, "“, pa nije tekstni PGM (P2)");
    return false;
  }
  add_text(line, "to je ");
  add_text(line, format->what);
  add_text(line, ", a program čita samo tekstni PGM (P2); pretvorite datoteku ");
  add_command(line, "naredbom: ", "", path, format->convert);
  return true;
}

unsigned long long ull(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

void add_read_reason(TEXT_LINE* line, const char* path, const PGM_REPORT* r) {
  switch (r->error) {
    case PGM_OPEN_FAILED:
      add_reason(line, kOpenGloss, sizeof kOpenGloss / sizeof kOpenGloss[0], r->sys_errno,
                 "datoteka se ne može otvoriti");
      break;
    case PGM_IS_DIRECTORY:
      add_text(line, "to je mapa, a ne datoteka");
      break;
    case PGM_EMPTY:
      add_text(line, "datoteka je prazna");
      break;
    case PGM_NOT_P2:
      if (add_not_p2(line, path, r)) return;  // complete, see add_not_p2
      break;
    case PGM_HEADER_ENDS:
      add_text(line, "datoteka završava u zaglavlju, prije širine i visine");
      break;
    case PGM_BAD_SIZE_LINE:
      add_text(
          line,
          "redak iza „P2“ (i komentara) ne počinje dvama cijelim brojevima, širinom i visinom");
      break;
    case PGM_SIZE_NOT_POSITIVE:
      addf(line, "širina i visina moraju biti veće od nule, a zapisano je %d × %d", r->width,
           r->height);
      break;
    case PGM_FIRST_LINE_SIZE:
      addf(line,
           "zaglavlje stoji u prvom retku (uz „P2“ i veličina %d × %d), a program širinu i visinu "
           "čita iz sljedećeg retka, pa bi slika ispala pogrešna; napišite „P2“ sam u prvi redak, "
           "širinu i visinu u drugi, a najveću vrijednost u treći, ili neka to učini netpbm",
           r->width, r->height);
      add_command(line, ": ", " ", path, 0);
      return;  // complete: ends in a command or in its own full stop
    case PGM_TOO_LARGE: {
      if (r->width <= 0 || r->height <= 0) {
        add_text(line, "nema dovoljno memorije ni za čitanje");
        break;
      }
      char bytes[32];
      format_bytes(static_cast<double>(r->width) * static_cast<double>(r->height) * 16.0, bytes,
                   sizeof bytes);
      addf(line, "slika %d × %d ne stane u memoriju (treba %s)", r->width, r->height, bytes);
      break;
    }
    case PGM_TOO_SHORT:
      addf(line, "datoteka je prekratka za %d × %d vrijednosti koje najavljuje zaglavlje", r->width,
           r->height);
      break;
    case PGM_BAD_MAXIMUM:
      add_text(line, "najveća vrijednost (iza širine i visine) nedostaje ili nije cijeli broj");
      break;
    case PGM_BAD_SAMPLE:
      addf(line, "%llu. od %llu vrijednosti", ull(r->sample + 1), ull(r->count));
      if (r->line > 0) addf(line, " (u %llu. retku)", ull(r->line));
      add_text(line, " nije cijeli broj");
      break;
    case PGM_ENDS_EARLY:
      addf(line, "datoteka završava nakon %llu od %llu vrijednosti", ull(r->sample), ull(r->count));
      break;
    case PGM_READ_FAILED:
      add_text(line, "čitanje nije uspjelo (");
      add_errno(line, r->sys_errno);
      add_text(line, ")");
      break;
    case PGM_OK:
      add_text(line, "razlog nije poznat");
      break;
  }
  add_text(line, ".");
}

// The question a prompt asks: without its leading line feeds and its
// closing ": ".
void add_question(TEXT_LINE* line, const char* prompt) {
  while (*prompt == '\n') prompt++;
  size_t n = strlen(prompt);
  while (n > 0 && (prompt[n - 1] == ' ' || prompt[n - 1] == ':')) n--;
  add_text(line, "„");
  add_bytes(line, prompt, n);
  add_text(line, "“");
}

}  // namespace

char* format_bytes(double bytes, char* out, size_t size) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1024.0;
    unit++;
  }
  // Tenths, rounded; a whole number is written without them. Rounding up
  // to 1024 moves on to the next unit.
  unsigned long long tenths = static_cast<unsigned long long>(bytes * 10.0 + 0.5);
  if (tenths >= 10240 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    unit++;
    tenths = static_cast<unsigned long long>(bytes / 1024.0 * 10.0 + 0.5);
  }
  if (unit == 0 || tenths % 10 == 0) {
    snprintf(out, size, "%llu %s", tenths / 10, kUnits[unit]);
  } else {
    snprintf(out, size, "%llu,%llu %s", tenths / 10, tenths % 10, kUnits[unit]);
  }
  return out;
}

MESSAGE read_failure_message(const char* path, const PGM_REPORT* report) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  add_text(&line, "Nije moguće učitati ");
  add_path(&line, path);
  add_text(&line, ": ");
  add_read_reason(&line, path, report);
  finish(&line);
  return m;
}

MESSAGE write_failure_message(const char* path, const WRITE_REPORT* report) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  add_text(&line, "Nije moguće snimiti ");
  add_path(&line, path);
  add_text(&line, ": ");
  switch (report->error) {
    case WRITE_NAME_ENDS_IN_SLASH:
      // The kernel's errno (EISDIR, ENOTDIR) would name another reason.
      add_text(&line, "ime datoteke ne može završavati znakom „/“");
      break;
    case WRITE_TARGET_REPLACED:
      // The image is not put over the other file; no errno goes with it.
      add_text(&line, "datoteku je netko zamijenio tijekom pisanja");
      break;
    case WRITE_OK:  // a report that names no failure still gives a line
    case WRITE_BAD_ARGUMENT:
    case WRITE_OPEN_FAILED:
    case WRITE_TOO_LARGE:  // EFBIG, in the table
    case WRITE_FAILED:
      add_reason(&line, kWriteGloss, sizeof kWriteGloss / sizeof kWriteGloss[0], report->sys_errno,
                 "pisanje nije uspjelo");
      break;
  }
  add_text(&line, ".");
  finish(&line);
  return m;
}

MESSAGE unusable_path_message(bool input, const char* text, bool too_long, size_t limit) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  add_text(&line, input ? "Nije moguće učitati sliku: ime" : "Nije moguće snimiti sliku: ime");
  if (too_long) {
    const size_t head = char_start(text, strlen(text) < 40 ? strlen(text) : 40);
    add_text(&line, " koje počinje s „");
    add_shown(&line, text, head);
    addf(&line, "…“ dulje je od %zu bajtova.", limit);
  } else {
    add_text(&line, " sadrži bajt 0, a ime datoteke ga ne može sadržavati.");
  }
  finish(&line);
  return m;
}

MESSAGE fftw_failure_message(int32_t width, int32_t height, uint64_t needed) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  const double image = static_cast<double>(width) * static_cast<double>(height) * 16.0;
  char total[32], each[32];
  format_bytes(static_cast<double>(needed), total, sizeof total);
  format_bytes(image, each, sizeof each);
  addf(&line,
       "Nema dovoljno memorije za Fourierovu transformaciju slike %d × %d: treba oko %s (slika i "
       "spektar po %s, ostatak za FFTW i pisanje).",
       width, height, total, each);
  finish(&line);
  return m;
}

MESSAGE unanswered_message(const char* prompt, int read_errno) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  if (read_errno == 0) {
    add_text(&line, "Unos je završen, pa je pitanje ");
  } else {
    add_text(&line, "Čitanje ulaza nije uspjelo (");
    add_errno(&line, read_errno);
    add_text(&line, "), pa je pitanje ");
  }
  add_question(&line, prompt);
  add_text(&line, " ostalo bez odgovora.");
  finish(&line);
  return m;
}

MESSAGE unused_words_message(const char* path, const char* rest, bool cut) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  add_text(&line, "Upozorenje: ostatak retka „");
  add_shown(&line, rest, strlen(rest));
  add_text(&line, cut ? "…“" : "“");
  add_text(&line,
           " nije upotrijebljen; ime datoteke ne može sadržavati razmak, pa se slika snima u ");
  add_path(&line, path);
  add_text(&line, ".");
  finish(&line);
  return m;
}

MESSAGE standard_output_message(int sys_errno) {
  MESSAGE m;
  TEXT_LINE line = line_in(&m);
  add_text(&line, "Pisanje na standardni izlaz nije uspjelo: ");
  add_reason(&line, kOutputGloss, sizeof kOutputGloss / sizeof kOutputGloss[0], sys_errno,
             "dijalog nije zapisan do kraja");
  add_text(&line, ".");
  finish(&line);
  return m;
}
