#include "messages.hpp"

#include <errno.h>
#include <limits.h>

#include <cstdio>
#include <cstring>

#include "file_kinds.hpp"
#include "find_tools.hpp"
#include "message_line.hpp"
#include "shell_word.hpp"
#include "shown_text.hpp"

namespace {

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

// The name offered for an unpacked copy: the path without the
// compressor's `suffix` ("photo.pgm.gz" gives "photo.pgm"); a name that does
// not end in it gets "-raspakirano" before its extension instead.
void add_unpacked_name(TEXT_LINE* line, const char* path, const char* suffix) {
  const size_t n = strlen(path);
  const size_t k = strlen(suffix);
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  if (n > k && path + n - k > base && strcmp(path + n - k, suffix) == 0) {
    add_shell_word(line, path, n - k);
    return;
  }
  const char* dot = strrchr(base, '.');
  const size_t stem = dot && dot > base ? static_cast<size_t>(dot - path) : n;
  char name[PATH_MAX + 16];
  if (n + 13 > sizeof name) {  // no path the reader opened is that long
    add_shell_word(line, path, n, "-raspakirano");
    return;
  }
  memcpy(name, path, stem);
  memcpy(name + stem, "-raspakirano", 12);
  memcpy(name + stem + 12, path + stem, n - stem);
  add_shell_word(line, name, n + 12);
}

// A command that makes a file the program loads out of `path`: `before`,
// the path, `after`, the new file's name. `programs` are what it runs, by
// which the line names it when the command does not fit.
struct COMMAND {
  const char* before;
  const char* after;
  const char* unpack_suffix;  // null: the new name ends in "-p2.pgm"
  TOOL programs[3];
  size_t program_count;
};

COMMAND netpbm_plain() {
  return COMMAND{"pnmtoplainpnm", " >", nullptr, {TOOL_PNMTOPLAINPNM}, 1};
}

// netpbm stops one sample short of a file that ends in its last digit; a
// line feed after the file gives it the byte it wants.
COMMAND netpbm_plain_with_line_feed() {
  return COMMAND{"(cat", "; echo) | pnmtoplainpnm >", nullptr, {TOOL_PNMTOPLAINPNM}, 1};
}

// The netpbm command for a kind of file (the one way to unpack, for a
// compressed one).
COMMAND netpbm_command(const FILE_KIND* kind) {
  switch (kind->conversion) {
    case CONVERT_PLAIN:
      break;
    case CONVERT_GREY:
      return COMMAND{
          "ppmtopgm", " | pnmtoplainpnm >", nullptr, {TOOL_PPMTOPGM, TOOL_PNMTOPLAINPNM}, 2};
    case CONVERT_DECODE:
      return COMMAND{tool_name(kind->decoder),
                     " | ppmtopgm | pnmtoplainpnm >",
                     nullptr,
                     {kind->decoder, TOOL_PPMTOPGM, TOOL_PNMTOPLAINPNM},
                     3};
    case CONVERT_WEBP:
      // dwebp writes PPM, which ppmtopgm greys; netpbm reads no WebP.
      return COMMAND{"dwebp",
                     " -ppm -o - | ppmtopgm | pnmtoplainpnm >",
                     nullptr,
                     {TOOL_DWEBP, TOOL_PPMTOPGM, TOOL_PNMTOPLAINPNM},
                     3};
    case CONVERT_UNPACK:
      return COMMAND{kind->decoder == TOOL_ZCAT ? "zcat"
                     : kind->decoder == TOOL_XZ ? "xz -dc"
                                                : "zstd -dc",
                     " >",
                     kind->suffix,
                     {kind->decoder},
                     1};
  }
  return netpbm_plain();
}

COMMAND imagemagick_command(TOOL program) {
  return COMMAND{tool_name(program), " -colorspace Gray -compress none", nullptr, {program}, 1};
}

// The Debian packages of the command's programs that `tools` lacks, each
// once, in the command's order; returns how many.
size_t missing_packages(const COMMAND& command, unsigned tools, const char* packages[3]) {
  size_t n = 0;
  for (size_t i = 0; i < command.program_count; i++) {
    if (tools & command.programs[i]) continue;
    const char* package = tool_package(command.programs[i]);
    bool listed = false;
    for (size_t k = 0; k < n; k++) listed = listed || strcmp(packages[k], package) == 0;
    if (!listed) packages[n++] = package;
  }
  return n;
}

// The packages to install before the command: "instalirajte netpbm (apt
// install netpbm) i ", "instalirajte webp i netpbm (apt install webp netpbm)
// i "; nothing when none is missing.
void add_install_first(TEXT_LINE* line, const char* const* packages, size_t n) {
  if (n == 0) return;
  add_text(line, "instalirajte ");
  for (size_t i = 0; i < n; i++) {
    if (i > 0) add_text(line, i + 1 == n ? " i " : ", ");
    add_text(line, packages[i]);
  }
  add_text(line, " (apt install");
  for (size_t i = 0; i < n; i++) {
    add_text(line, " ");
    add_text(line, packages[i]);
  }
  add_text(line, ") i ");
}

// `lead`, then the command, which ends the line. Should the command not fit
// in the line (only a path longer than any the system opens makes one that
// long), the line names the programs instead: `other_lead`, their names and
// why the command is missing, with a full stop.
void add_command(TEXT_LINE* line, const char* lead, const char* other_lead, const char* path,
                 const COMMAND& command) {
  const size_t mark = line->length;
  add_text(line, lead);
  add_text(line, command.before);
  add_text(line, " ");
  add_shell_word(line, path, strlen(path));
  add_text(line, command.after);
  add_text(line, " ");
  if (command.unpack_suffix) {
    add_unpacked_name(line, path, command.unpack_suffix);
  } else {
    add_converted_name(line, path);
  }
  if (line->length < line->room) return;
  line->length = mark;
  line->text[mark] = '\0';
  add_text(line, other_lead);
  add_text(line, command.program_count == 1 ? "programom " : "programima ");
  for (size_t i = 0; i < command.program_count; i++) {
    if (i > 0) add_text(line, i + 1 == command.program_count ? " i " : ", ");
    add_text(line, tool_name(command.programs[i]));
  }
  add_text(line, " (naredba s tako dugim putem ne stane u redak).");
}

// For the layouts netpbm reads and rewrites: after "ili neka to učini
// netpbm", how to install it when pnmtoplainpnm is missing, then the
// command.
void add_netpbm_rewrite(TEXT_LINE* line, const char* path, const COMMAND& command, unsigned tools) {
  if (!(tools & TOOL_PNMTOPLAINPNM)) add_text(line, " (instalirajte ga: apt install netpbm)");
  add_command(line, ": ", " ", path, command);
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

// How many of the first bytes the line shows for a file of no known kind.
constexpr size_t kShownMagic = 8;

// Returns true when the line is complete: it ends in the converting or
// unpacking command, or in the programs' names and a full stop. The
// command is netpbm's when `tools` holds its programs, else ImageMagick's
// when it is there; with neither, netpbm's after what to install.
bool add_not_p2(TEXT_LINE* line, const char* path, const PGM_REPORT* r, unsigned tools) {
  const size_t have = r->magic_length < sizeof r->magic ? r->magic_length : sizeof r->magic;
  const FILE_KIND* kind = file_kind(r->magic, have);
  if (!kind) {
    add_text(line, "ne počinje s „P2“ nego s „");
    for (size_t i = 0; i < have && i < kShownMagic; i++) {
      const unsigned char c = r->magic[i];
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        add_bytes(line, reinterpret_cast<const char*>(&c), 1);
      } else {
        add_format(line, "\\x%02X", c);
      }
    }
    add_text(line, "“, pa nije tekstni PGM (P2)");
    return false;
  }
  COMMAND command = netpbm_command(kind);
  const char* packages[3];
  size_t missing = missing_packages(command, tools, packages);
  if (kind->conversion == CONVERT_UNPACK) {
    add_text(line, "datoteka je sažeta ");
    add_text(line, kind->what);
    add_text(line, "; ");
    add_install_first(line, packages, missing);
    add_text(line, "raspakirajte je (pa učitajte raspakiranu) ");
    add_command(line, "naredbom: ", "", path, command);
    return true;
  }
  if (missing > 0 && (tools & (TOOL_MAGICK | TOOL_CONVERT))) {
    command = imagemagick_command(tools & TOOL_MAGICK ? TOOL_MAGICK : TOOL_CONVERT);
    missing = 0;
  }
  add_text(line, "to je ");
  add_text(line, kind->what);
  add_text(line, ", a program čita samo tekstni PGM (P2); ");
  add_install_first(line, packages, missing);
  add_text(line, "pretvorite datoteku ");
  add_command(line, "naredbom: ", "", path, command);
  return true;
}

unsigned long long ull(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

void add_read_reason(TEXT_LINE* line, const char* path, const PGM_REPORT* r, unsigned tools) {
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
      if (add_not_p2(line, path, r, tools)) return;  // complete, see add_not_p2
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
      add_format(line, "širina i visina moraju biti veće od nule, a zapisano je %d × %d", r->width,
                 r->height);
      break;
    case PGM_FIRST_LINE_SIZE:
      add_format(
          line,
          "zaglavlje je u prvom retku (iza „P2“ stoji i veličina %d × %d), a program širinu i "
          "visinu čita iz sljedećeg retka, pa bi slika ispala pogrešna; napišite „P2“ sam u prvi "
          "redak, širinu i visinu u drugi, a najveću vrijednost u treći, ili neka to učini netpbm",
          r->width, r->height);
      add_netpbm_rewrite(line, path, netpbm_plain(), tools);
      return;  // complete: ends in a command or in its own full stop
    case PGM_MAXIMUM_ON_SIZE_LINE:
      add_format(
          line,
          "u retku sa širinom i visinom stoji i najveća vrijednost („%d %d %d“), a program je "
          "čita tek iz sljedećeg retka, pa mu za sliku nedostaje jedna vrijednost; napišite "
          "najveću vrijednost u zaseban redak ili neka to učini netpbm",
          r->width, r->height, r->maximum);
      add_netpbm_rewrite(line, path,
                         r->ends_in_last_sample ? netpbm_plain_with_line_feed() : netpbm_plain(),
                         tools);
      return;
    case PGM_ALL_ON_ONE_LINE:
      add_format(
          line,
          "cijela slika stoji u prvom retku (iza „P2“ dolaze širina %d, visina %d, najveća "
          "vrijednost %d i sve vrijednosti slike), a program širinu i visinu čita tek iz drugog "
          "retka; napišite „P2“ sam u prvi redak, širinu i visinu u drugi, najveću vrijednost u "
          "treći, a vrijednosti ispod njih, ili neka to učini netpbm",
          r->width, r->height, r->maximum);
      add_netpbm_rewrite(line, path,
                         r->ends_in_last_sample ? netpbm_plain_with_line_feed() : netpbm_plain(),
                         tools);
      return;
    case PGM_TOO_LARGE: {
      if (r->width <= 0 || r->height <= 0) {
        add_text(line, "nema dovoljno memorije ni za čitanje");
        break;
      }
      char bytes[32];
      format_bytes(static_cast<double>(r->width) * static_cast<double>(r->height) * 16.0, bytes,
                   sizeof bytes);
      add_format(line, "slika %d × %d ne stane u memoriju (treba %s)", r->width, r->height, bytes);
      break;
    }
    case PGM_TOO_SHORT:
      add_format(line, "datoteka je prekratka za %d × %d vrijednosti koje najavljuje zaglavlje",
                 r->width, r->height);
      break;
    case PGM_BAD_MAXIMUM:
      add_text(line, "najveća vrijednost (iza širine i visine) nedostaje ili nije cijeli broj");
      break;
    case PGM_BAD_SAMPLE:
      add_format(line, "%llu. od %llu vrijednosti", ull(r->sample + 1), ull(r->count));
      if (r->line > 0) add_format(line, " (u %llu. retku)", ull(r->line));
      add_text(line, " nije cijeli broj");
      break;
    case PGM_ENDS_EARLY:
      add_format(line, "datoteka završava nakon %llu od %llu vrijednosti", ull(r->sample),
                 ull(r->count));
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

unsigned read_failure_tools(const PGM_REPORT* report) {
  switch (report->error) {
    case PGM_NOT_P2: {
      const size_t have =
          report->magic_length < sizeof report->magic ? report->magic_length : sizeof report->magic;
      const FILE_KIND* kind = file_kind(report->magic, have);
      if (!kind) return 0;
      const COMMAND command = netpbm_command(kind);
      unsigned tools = 0;
      for (size_t i = 0; i < command.program_count; i++) tools |= command.programs[i];
      return kind->conversion == CONVERT_UNPACK ? tools : tools | TOOL_MAGICK | TOOL_CONVERT;
    }
    case PGM_FIRST_LINE_SIZE:
    case PGM_MAXIMUM_ON_SIZE_LINE:
    case PGM_ALL_ON_ONE_LINE:
      return TOOL_PNMTOPLAINPNM;
    default:
      return 0;
  }
}

MESSAGE read_failure_message(const char* path, const PGM_REPORT* report, unsigned tools) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Nije moguće učitati ");
  add_path(&line, path);
  add_text(&line, ": ");
  add_read_reason(&line, path, report, tools);
  end_line(&line);
  return m;
}

MESSAGE write_failure_message(const char* path, const WRITE_REPORT* report) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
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
  end_line(&line);
  return m;
}

MESSAGE unusable_path_message(bool input, const char* text, bool too_long, size_t limit) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, input ? "Nije moguće učitati sliku: ime" : "Nije moguće snimiti sliku: ime");
  if (too_long) {
    const size_t head = char_start(text, strlen(text) < 40 ? strlen(text) : 40);
    add_text(&line, " koje počinje s „");
    add_shown(&line, text, head);
    add_format(&line, "…“ dulje je od %zu bajtova.", limit);
  } else {
    add_text(&line, " sadrži bajt 0, a ime datoteke ga ne može sadržavati.");
  }
  end_line(&line);
  return m;
}

MESSAGE fftw_failure_message(int32_t width, int32_t height, uint64_t needed) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  const double image = static_cast<double>(width) * static_cast<double>(height) * 16.0;
  char total[32], each[32];
  format_bytes(static_cast<double>(needed), total, sizeof total);
  format_bytes(image, each, sizeof each);
  add_format(
      &line,
      "Nema dovoljno memorije za Fourierovu transformaciju slike %d × %d: treba oko %s (slika i "
      "spektar po %s, ostatak za FFTW i pisanje).",
      width, height, total, each);
  end_line(&line);
  return m;
}

MESSAGE unanswered_message(const char* prompt, int read_errno) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  if (read_errno == 0) {
    add_text(&line, "Unos je završen, pa je pitanje ");
  } else {
    add_text(&line, "Čitanje ulaza nije uspjelo (");
    add_errno(&line, read_errno);
    add_text(&line, "), pa je pitanje ");
  }
  add_question(&line, prompt);
  add_text(&line, " ostalo bez odgovora.");
  end_line(&line);
  return m;
}

MESSAGE unused_words_message(const char* path, const char* rest, bool cut) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Upozorenje: ostatak retka „");
  add_shown(&line, rest, strlen(rest));
  add_text(&line, cut ? "…“" : "“");
  add_text(&line,
           " nije upotrijebljen; ime datoteke ne može sadržavati razmak, pa se slika snima u ");
  add_path(&line, path);
  add_text(&line, ".");
  end_line(&line);
  return m;
}

MESSAGE standard_output_message(int sys_errno) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_text(&line, "Pisanje na standardni izlaz nije uspjelo: ");
  add_reason(&line, kOutputGloss, sizeof kOutputGloss / sizeof kOutputGloss[0], sys_errno,
             "dijalog nije zapisan do kraja");
  add_text(&line, ".");
  end_line(&line);
  return m;
}
