/*
 * Builds the Croatian one-line messages that tell the user why a run failed or what it left out.
 * Each public function that returns a MESSAGE opens a LINE over its own MESSAGE, appends fixed
 * words and shown paths, numbers or reasons through the add helpers, and closes it with finish.
 * The helpers share the LINE's length and drop what no longer fits, so callers need no length
 * checks. Error codes become words through small tables or a switch, and a file in a known foreign
 * format gets a shell command that converts it. Nothing is kept between calls.
 */
#include "messages.hpp"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Paths longer than this are shown as their first and last kShownPath / 2
// bytes around an ellipsis.
constexpr size_t kShownPath = 512;

// A line under construction in a MESSAGE. One byte is always kept back for
// the closing line feed, so that a line cut short still ends in one.
struct LINE {
  char* text;
  size_t length;
  size_t room;  // bytes that text can take before the line feed and the NUL
};

// The LINE points into *m, so the MESSAGE must stay where it is until finish has run. With the two
// bytes held back here, finish can write its line feed and NUL without a check even when the line
// is full.
LINE line_in(MESSAGE* m) {
  m->text[0] = '\0';
  return LINE{m->text, 0, sizeof m->text - 2};
}

// Copies what fits and silently drops the rest: with room 10 and length 8, five bytes become two.
// The length never exceeds room, so the subtraction cannot wrap around. The text is closed with a
// NUL after each piece.
void add_bytes(LINE* line, const char* s, size_t n) {
  if (n > line->room - line->length) n = line->room - line->length;
  memcpy(line->text + line->length, s, n);
  line->length += n;
  line->text[line->length] = '\0';
}

void add(LINE* line, const char* s) {
  add_bytes(line, s, strlen(s));
}

__attribute__((format(printf, 2, 3))) void addf(LINE* line, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, not what it stored. A result of
  // 600 means that buf holds 511 bytes and a NUL, so 511 are added; a negative result, an error,
  // adds nothing.
  if (n > 0) add_bytes(line, buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// To be called once, as the last step: it spends the two bytes that line_in held back, and a
// second call on a full line would write past the text.
void finish(LINE* line) {
  line->text[line->length++] = '\n';
  line->text[line->length] = '\0';
}

// Moves a cut back to the start of a UTF-8 sequence.
size_t char_start(const char* s, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at--;
  // Continuation bytes have the form 10xxxxxx. A cut between the two bytes of "č" (C4 8D) points
  // at 8D and moves back to C4, so the whole letter falls after the cut. A cut at the end of the
  // string finds the NUL and stays.
  return at;
}

// Bytes of `s` as they are shown: control bytes become '?'.
void add_shown(LINE* line, const char* s, size_t n) {
  // Goes byte by byte and lets bytes from 0x80 up through, so UTF-8 names stay readable, while a
  // line feed or an escape byte in a name cannot break the line or steer the terminal.
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char shown = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    add_bytes(line, &shown, 1);
  }
}

// A path between Croatian quotes, shortened in the middle when long.
void add_path(LINE* line, const char* path) {
  const size_t n = strlen(path);
  add(line, "„");
  if (n <= kShownPath) {
    add_shown(line, path, n);
  } else {
    // For a path of 600 bytes the head is bytes 0 to 255 and the tail starts at byte 344, which
    // leaves out 88 bytes. Both cuts move back to a character start, so the head may come out
    // slightly shorter and the tail slightly longer.
    const size_t head = char_start(path, kShownPath / 2);
    const size_t tail = char_start(path, n - kShownPath / 2);
    add_shown(line, path, head);
    add(line, "…");
    add_shown(line, path + tail, n - tail);
  }
  add(line, "“");
}

// A path as one word of a shell command: as it stands when it holds only
// bytes the shell takes literally, otherwise in single quotes.
void add_shell_word(LINE* line, const char* path, size_t n) {
  // An empty word must be quoted or it would vanish from the command, and the shell would expand a
  // leading "~" to a home folder.
  bool plain = n > 0 && path[0] != '-' && path[0] != '~';
  for (size_t i = 0; plain && i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    plain = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9') || strchr("_-./+,:@%=", c) != nullptr;
  }
  if (plain) {
    add_shown(line, path, n);
    return;
  }
  add(line, "'");
  for (size_t i = 0; i < n; i++) {
    if (path[i] == '\'') {
      // Nothing can be escaped inside single quotes, so the quotes are closed, an escaped quote is
      // added and they are opened again: it's.pgm becomes 'it'\''s.pgm'.
      add(line, "'\\''");
    } else {
      add_shown(line, path + i, 1);
    }
  }
  add(line, "'");
}

// The name offered for a converted copy: the path without its extension,
// then "-p2.pgm".
void add_converted_name(LINE* line, const char* path) {
  const size_t n = strlen(path);
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  // The dot is sought in the last name only, so that one in a folder's name is not taken for an
  // extension. A dot that begins the name does not count either: "dir/cat.png" gives
  // "dir/cat-p2.pgm", but ".cat" gives ".cat-p2.pgm".
  const char* dot = strrchr(base, '.');
  const size_t stem = dot && dot > base ? static_cast<size_t>(dot - path) : n;
  char name[kShownPath + 16];
  if (stem > kShownPath) {
    add(line, "OUT.pgm");
    return;
  }
  memcpy(name, path, stem);
  // The eight bytes include the NUL, which the length stem + 7 leaves out. With stem at most 512,
  // the 528 bytes of name are enough.
  memcpy(name + stem, "-p2.pgm", 8);
  add_shell_word(line, name, stem + 7);
}

// The system's reason in the C library's words.
void add_errno(LINE* line, int sys_errno) {
  if (sys_errno == 0) {
    add(line, "razlog nije poznat");
  } else {
    add(line, strerror(sys_errno));
  }
}

struct GLOSS {
  int sys_errno;
  const char* words;
};

// A short Croatian reason for the usual errno values, then the system's
// own words in parentheses; `fallback` when the table has none.
void add_reason(LINE* line, const GLOSS* table, size_t n, int sys_errno, const char* fallback) {
  // An errno of 0 matches no table entry, so it gives the fallback words followed by "(razlog nije
  // poznat)".
  const char* words = fallback;
  for (size_t i = 0; i < n; i++) {
    if (table[i].sys_errno == sys_errno) words = table[i].words;
  }
  add(line, words);
  add(line, " (");
  add_errno(line, sys_errno);
  add(line, ")");
}

const GLOSS kOpenGloss[] = {
    {ENOENT, "datoteka ne postoji"},    {EACCES, "nema dozvole za čitanje"},
    {EPERM, "nema dozvole za čitanje"}, {ENOTDIR, "dio puta nije mapa"},
    {ENAMETOOLONG, "ime je predugo"},   {ELOOP, "previše simboličkih poveznica"},
    {ENOMEM, "nema dovoljno memorije"}, {EMFILE, "otvoreno je previše datoteka"},
};

// Writing makes a file that is not there, so here ENOENT speaks of a missing folder, while in
// kOpenGloss it means the file itself.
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
};

// EPIPE can turn up here because main ignores SIGPIPE; otherwise the signal would end the process
// before any message.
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
  // Kept apart from the string because both TIFF marks contain a zero byte, where strlen would
  // stop: it would give 3 for the first and 2 for the second instead of 4.
  size_t magic_length;
  const char* what;
  // pnmtoplainpnm keeps the kind of image, so a PBM or PPM would come out as P1 or P3, which is
  // refused again; ppmtopgm makes it a PGM first.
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

// Returns true when the line ends in the converting command.
bool add_not_p2(LINE* line, const char* path, const PGM_REPORT* r) {
  const size_t have = r->magic_length < sizeof r->magic ? r->magic_length : sizeof r->magic;
  const FORMAT* format = nullptr;
  for (const FORMAT& f : kFormats) {
    // The length is compared first, so that a file of one byte is not matched against bytes it
    // does not have. No mark is the beginning of another, so the order of the table does not
    // matter.
    if (have >= f.magic_length && memcmp(r->magic, f.magic, f.magic_length) == 0) format = &f;
  }
  if (!format) {
    add(line, "ne počinje s „P2“ nego s „");
    for (size_t i = 0; i < have; i++) {
      const unsigned char c = r->magic[i];
      // The backslash is written as \x5C too, so that a backslash in the message can only begin a
      // hexadecimal byte.
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        add_bytes(line, reinterpret_cast<const char*>(&c), 1);
      } else {
        addf(line, "\\x%02X", c);
      }
    }
    add(line, "“, pa nije tekstni PGM (P2)");
    return false;
  }
  add(line, "to je ");
  add(line, format->what);
  add(line, ", a program čita samo tekstni PGM (P2); pretvorite datoteku naredbom: ");
  const size_t n = strlen(path);
  if (format->convert == 0) {
    add(line, "pnmtoplainpnm ");
    add_shell_word(line, path, n);
  } else if (format->convert == 1) {
    add(line, "ppmtopgm ");
    add_shell_word(line, path, n);
    add(line, " | pnmtoplainpnm");
  } else {
    add(line, "convert ");
    add_shell_word(line, path, n);
    // "-compress none" makes convert write the text form, P2. The result is named as an argument,
    // not by redirection, because convert picks the format from the ".pgm" ending.
    add(line, " -colorspace Gray -compress none ");
    add_converted_name(line, path);
    return true;
  }
  add(line, " > ");
  add_converted_name(line, path);
  return true;
}

// The type behind uint64_t differs between platforms, while %llu needs exactly this one.
unsigned long long ull(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

// Reasons that are sentences break out of the switch and get the full stop at the end. Those that
// end in a shell command return before it, since a copied full stop would become part of the
// output file's name.
void add_read_reason(LINE* line, const char* path, const PGM_REPORT* r) {
  switch (r->error) {
    case PGM_OPEN_FAILED:
      add_reason(line, kOpenGloss, sizeof kOpenGloss / sizeof kOpenGloss[0], r->sys_errno,
                 "datoteka se ne može otvoriti");
      break;
    case PGM_IS_DIRECTORY:
      add(line, "to je mapa, a ne datoteka");
      break;
    case PGM_EMPTY:
      add(line, "datoteka je prazna");
      break;
    case PGM_NOT_P2:
      if (add_not_p2(line, path, r)) return;  // ends in a command: no full stop
      break;
    case PGM_HEADER_ENDS:
      add(line, "datoteka završava u zaglavlju, prije širine i visine");
      break;
    case PGM_BAD_SIZE_LINE:
      add(line,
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
           "širinu i visinu u drugi, a najveću vrijednost u treći, ili neka to učini netpbm: "
           "pnmtoplainpnm ",
           r->width, r->height);
      add_shell_word(line, path, strlen(path));
      add(line, " > ");
      add_converted_name(line, path);
      return;  // ends in a command: no full stop
    case PGM_TOO_LARGE: {
      // Without a positive size there is nothing to compute a need from, so only the shortage
      // itself is reported.
      if (r->width <= 0 || r->height <= 0) {
        add(line, "nema dovoljno memorije ni za čitanje");
        break;
      }
      char bytes[32];
      // Each pixel takes 16 bytes, a complex number of two doubles. The product is made in double
      // because it would overflow int32_t: 30000 × 30000 gives 14400000000 bytes, shown as "13,4
      // GiB".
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
      add(line, "najveća vrijednost (iza širine i visine) nedostaje ili nije cijeli broj");
      break;
    case PGM_BAD_SAMPLE:
      // The sample index counts from 0 and the message from 1, so sample 0 is reported as "1.".
      addf(line, "%llu. od %llu vrijednosti", ull(r->sample + 1), ull(r->count));
      if (r->line > 0) addf(line, " (u %llu. retku)", ull(r->line));
      add(line, " nije cijeli broj");
      break;
    case PGM_ENDS_EARLY:
      // No 1 is added here: the index of the first missing value equals the number of values read.
      addf(line, "datoteka završava nakon %llu od %llu vrijednosti", ull(r->sample), ull(r->count));
      break;
    case PGM_READ_FAILED:
      add(line, "čitanje nije uspjelo (");
      add_errno(line, r->sys_errno);
      add(line, ")");
      break;
    case PGM_OK:
      add(line, "razlog nije poznat");
      break;
  }
  add(line, ".");
}

// The question a prompt asks: without its leading line feeds and its
// closing ": ".
void add_question(LINE* line, const char* prompt) {
  while (*prompt == '\n') prompt++;
  // Measured after the leading line feeds are skipped. Any run of closing spaces and colons goes,
  // so "\nIme: " is quoted as "Ime".
  size_t n = strlen(prompt);
  while (n > 0 && (prompt[n - 1] == ' ' || prompt[n - 1] == ':')) n--;
  add(line, "„");
  add_bytes(line, prompt, n);
  add(line, "“");
}

}  // namespace

// Writes at most `size` bytes, NUL included, and returns `out`. The decimal sign is a comma: 1536
// gives "1,5 KiB" and 2048 gives "2 KiB". Past the last unit the number simply grows.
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
  // 1048575 bytes are 1023,999 KiB, which rounds to 10240 tenths; without this step that would
  // read "1024 KiB" instead of "1 MiB".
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
  LINE line = line_in(&m);
  add(&line, "Nije moguće učitati ");
  add_path(&line, path);
  add(&line, ": ");
  add_read_reason(&line, path, report);
  finish(&line);
  return m;
}

MESSAGE write_failure_message(const char* path, int sys_errno) {
  MESSAGE m;
  LINE line = line_in(&m);
  add(&line, "Nije moguće snimiti ");
  add_path(&line, path);
  add(&line, ": ");
  add_reason(&line, kWriteGloss, sizeof kWriteGloss / sizeof kWriteGloss[0], sys_errno,
             "pisanje nije uspjelo");
  add(&line, ".");
  finish(&line);
  return m;
}

// `text` and `limit` are used only when too_long is set; otherwise the name is refused for a zero
// byte and is not shown. At most 40 bytes of a long name are quoted, cut at a character start.
MESSAGE unusable_path_message(bool input, const char* text, bool too_long, size_t limit) {
  MESSAGE m;
  LINE line = line_in(&m);
  add(&line, input ? "Nije moguće učitati sliku: ime" : "Nije moguće snimiti sliku: ime");
  if (too_long) {
    const size_t head = char_start(text, strlen(text) < 40 ? strlen(text) : 40);
    add(&line, " koje počinje s „");
    add_shown(&line, text, head);
    addf(&line, "…“ dulje je od %zu bajtova.", limit);
  } else {
    add(&line, " sadrži bajt 0, a ime datoteke ga ne može sadržavati.");
  }
  finish(&line);
  return m;
}

// `needed` is the caller's total, while the share of the image and of the spectrum is worked out
// here at 16 bytes per pixel.
MESSAGE fftw_failure_message(int32_t width, int32_t height, uint64_t needed) {
  MESSAGE m;
  LINE line = line_in(&m);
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

// A read_errno of 0 means that the input simply ended; any other value is reported as a failed
// read with the system's words.
MESSAGE unanswered_message(const char* prompt, int read_errno) {
  MESSAGE m;
  LINE line = line_in(&m);
  if (read_errno == 0) {
    add(&line, "Ulaz je završio, pa je pitanje ");
  } else {
    add(&line, "Čitanje ulaza nije uspjelo (");
    add_errno(&line, read_errno);
    add(&line, "), pa je pitanje ");
  }
  add_question(&line, prompt);
  add(&line, " ostalo bez odgovora.");
  finish(&line);
  return m;
}

// `cut` says that `rest` is not the whole remainder of the line, and an ellipsis then closes the
// quotation.
MESSAGE unused_words_message(const char* path, const char* rest, bool cut) {
  MESSAGE m;
  LINE line = line_in(&m);
  add(&line, "Upozorenje: ostatak retka „");
  add_shown(&line, rest, strlen(rest));
  add(&line, cut ? "…“" : "“");
  add(&line, " nije upotrijebljen; ime datoteke ne može sadržavati razmak, pa se slika snima u ");
  add_path(&line, path);
  add(&line, ".");
  finish(&line);
  return m;
}

// main passes 0 when it has no errno for the failure, and the reason then reads as not known.
MESSAGE standard_output_message(int sys_errno) {
  MESSAGE m;
  LINE line = line_in(&m);
  add(&line, "Pisanje na standardni izlaz nije uspjelo: ");
  add_reason(&line, kOutputGloss, sizeof kOutputGloss / sizeof kOutputGloss[0], sys_errno,
             "dijalog nije zapisan do kraja");
  add(&line, ".");
  finish(&line);
  return m;
}
