#include "conversion_hints.hpp"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "shell_word.hpp"

namespace {

// Where the last component of `path` begins.
size_t base_offset(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? static_cast<size_t>(slash + 1 - path) : 0;
}

// Where the extension of that component begins: at its last dot, unless
// that dot starts the component; else at the end of the path.
size_t stem_length(const char* path) {
  const char* base = path + base_offset(path);
  const char* dot = strrchr(base, '.');
  return dot && dot > base ? static_cast<size_t>(dot - path) : strlen(path);
}

// Whether a pasted command could make a file at `name` without writing
// over one: nothing is there, not even a link that points nowhere. A name
// that cannot be looked up (too long, a folder that may not be searched)
// holds nothing the command could write over either.
bool nothing_at(const char* name) {
  struct stat st;
  return lstat(name, &st) != 0;
}

// Appends the first of "STEM MIDDLE EXT", "STEM MIDDLE-2 EXT",
// "STEM MIDDLE-3 EXT", ... at which nothing is there yet, as a shell word:
// STEM is the first `stem` bytes of `name` (n bytes) and EXT the rest. The
// candidates are names the user's shell will resolve as the program does,
// from the same folder; with all of them taken the last one is offered.
void add_new_name(TEXT_LINE* line, const char* name, size_t n, size_t stem, const char* middle) {
  char candidate[PATH_MAX + 64];
  const size_t m = strlen(middle);
  if (n + m + 8 > sizeof candidate) {  // no path the reader opened is that long
    add_shell_word(line, name, n, middle);
    return;
  }
  memcpy(candidate, name, stem);
  memcpy(candidate + stem, middle, m);
  size_t length = 0;
  for (unsigned k = 1; k <= 999; k++) {
    size_t at = stem + m;
    if (k > 1) at += static_cast<size_t>(snprintf(candidate + at, 6, "-%u", k));
    memcpy(candidate + at, name + stem, n - stem);
    length = at + n - stem;
    candidate[length] = '\0';
    if (nothing_at(candidate)) break;
  }
  add_shell_word(line, candidate, length);
}

// The name offered for a converted copy: the path without its extension,
// then "-p2.pgm" ("photo.png" gives "photo-p2.pgm", or "photo-p2-2.pgm"
// when that file is there).
void add_converted_name(TEXT_LINE* line, const char* path) {
  char name[PATH_MAX + 16];
  const size_t stem = stem_length(path);
  if (stem + 5 > sizeof name) {  // no path the reader opened is that long
    add_shell_word(line, path, stem, "-p2.pgm");
    return;
  }
  memcpy(name, path, stem);
  memcpy(name + stem, ".pgm", 5);
  add_new_name(line, name, stem + 4, stem, "-p2");
}

// The name offered for an unpacked copy: the path without the
// compressor's `suffix` ("photo.pgm.gz" gives "photo.pgm"). When the name
// does not end in it, or a file of the shorter name is there, the name
// gets "-raspakirano" before its extension instead ("photo-raspakirano.pgm",
// then "photo-raspakirano-2.pgm"), so that the command writes over nothing.
void add_unpacked_name(TEXT_LINE* line, const char* path, const char* suffix) {
  const size_t n = strlen(path);
  const size_t k = strlen(suffix);
  char name[PATH_MAX + 16];
  if (n > k && n - k > base_offset(path) && n - k < sizeof name &&
      strcmp(path + n - k, suffix) == 0) {
    memcpy(name, path, n - k);
    name[n - k] = '\0';
    if (nothing_at(name)) {
      add_shell_word(line, name, n - k);
    } else {
      add_new_name(line, name, n - k, stem_length(name), "-raspakirano");
    }
    return;
  }
  add_new_name(line, path, n, stem_length(path), "-raspakirano");
}

// A command that makes a file the program loads out of `path`: `before`,
// the path, `after`, the new file's name. `programs` are what it runs, by
// which the line names it when the command does not fit.
struct COMMAND {
  const char* before;
  const char* after;
  const char* unpack_suffix;  // null: the new name ends in "-p2.pgm"
  const char* programs[3];
  size_t program_count;
};

COMMAND netpbm_plain() {
  return COMMAND{"pnmtoplainpnm", " >", nullptr, {"pnmtoplainpnm"}, 1};
}

// netpbm stops one sample short of a file that ends in its last digit; a
// line feed after the file gives it the byte it wants.
COMMAND netpbm_plain_with_line_feed() {
  return COMMAND{"(cat", "; echo) | pnmtoplainpnm >", nullptr, {"pnmtoplainpnm"}, 1};
}

// The netpbm command for a kind of file (the one way to unpack, for a
// compressed one).
COMMAND netpbm_command(const FILE_KIND* kind) {
  switch (kind->conversion) {
    case CONVERT_PLAIN:
      break;
    case CONVERT_GREY:
      return COMMAND{"ppmtopgm", " | pnmtoplainpnm >", nullptr, {"ppmtopgm", "pnmtoplainpnm"}, 2};
    case CONVERT_DECODE:
      return COMMAND{kind->decoder,
                     " | ppmtopgm | pnmtoplainpnm >",
                     nullptr,
                     {kind->decoder, "ppmtopgm", "pnmtoplainpnm"},
                     3};
    case CONVERT_WEBP:
      // dwebp writes PPM, which ppmtopgm greys; netpbm reads no WebP.
      return COMMAND{"dwebp",
                     " -ppm -o - | ppmtopgm | pnmtoplainpnm >",
                     nullptr,
                     {"dwebp", "ppmtopgm", "pnmtoplainpnm"},
                     3};
    case CONVERT_UNPACK:
      return COMMAND{strcmp(kind->decoder, "xz") == 0     ? "xz -dc"
                     : strcmp(kind->decoder, "zstd") == 0 ? "zstd -dc"
                                                          : kind->decoder,
                     " >",
                     kind->suffix,
                     {kind->decoder},
                     1};
  }
  return netpbm_plain();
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
    add_text(line, command.programs[i]);
  }
  add_text(line, " (naredba s tako dugim putem ne stane u redak).");
}

}  // namespace

const FILE_KIND* refused_file_kind(const PGM_REPORT* report) {
  const size_t have =
      report->magic_length < sizeof report->magic ? report->magic_length : sizeof report->magic;
  return file_kind(report->magic, have);
}

// For a file of a known kind: what it is and the netpbm command (the
// unpacking one for a compressed file).
void add_conversion_hint(TEXT_LINE* line, const char* path, const FILE_KIND* kind) {
  if (kind->conversion == CONVERT_UNPACK) {
    add_text(line, "datoteka je sažeta ");
    add_text(line, kind->what);
    add_text(line, "; raspakirajte je (pa učitajte raspakiranu) ");
  } else {
    add_text(line, "to je ");
    add_text(line, kind->what);
    add_text(line, ", a program čita samo tekstni PGM (P2); pretvorite datoteku ");
  }
  add_command(line, "naredbom: ", "", path, netpbm_command(kind));
}

void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first) {
  add_command(line, ": ", " ", path,
              line_feed_first ? netpbm_plain_with_line_feed() : netpbm_plain());
}
