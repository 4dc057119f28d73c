#include "conversion_hints.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "message_line.hpp"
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
  // No path the reader opened is that long.
  if (n + m + 8 > sizeof candidate) return add_shell_word(line, name, n, middle);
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
  // No path the reader opened is that long.
  if (stem + 5 > sizeof name) return add_shell_word(line, path, stem, "-p2.pgm");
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
  size_t n = strlen(path);
  const size_t k = strlen(suffix);
  char name[PATH_MAX + 16];
  if (n > k && n - k > base_offset(path) && n - k < sizeof name &&
      strcmp(path + n - k, suffix) == 0) {
    memcpy(name, path, n - k);
    name[n - k] = '\0';
    if (nothing_at(name)) return add_shell_word(line, name, n - k);
    path = name;
    n -= k;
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

// netpbm stops one sample short of a file that ends in its last digit; a
// line feed after the file gives it the byte it wants.
COMMAND netpbm_plain(bool line_feed_first) {
  return COMMAND{line_feed_first ? "(cat" : "pnmtoplainpnm",
                 line_feed_first ? "; echo) | pnmtoplainpnm >" : " >",
                 nullptr,
                 {"pnmtoplainpnm"},
                 1};
}

// The command for a kind of file: netpbm's, after dwebp for WebP, which
// netpbm cannot read; the compressor's, to unpack.
COMMAND command_for(const FILE_KIND* kind) {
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
      return COMMAND{"dwebp",
                     " -ppm -o - | ppmtopgm | pnmtoplainpnm >",
                     nullptr,
                     {"dwebp", "ppmtopgm", "pnmtoplainpnm"},
                     3};
    case CONVERT_UNPACK:
      return COMMAND{strcmp(kind->decoder, "zcat") == 0 ? "zcat"
                     : strcmp(kind->decoder, "xz") == 0 ? "xz -dc"
                                                        : "zstd -dc",
                     " >",
                     kind->suffix,
                     {kind->decoder},
                     1};
  }
  return netpbm_plain(false);
}

// `lead`, " iz paketa PACKAGE" when `package` is given, then the command,
// which ends the line. Should the command not fit in the line (only a path
// longer than any the system opens makes one that long), the line names
// the programs instead, after `other_lead`, and why the command is
// missing, with a full stop.
void add_command(TEXT_LINE* line, const char* lead, const char* other_lead, const char* package,
                 const char* path, const COMMAND& command) {
  const size_t mark = line->length;
  add_text(line, lead);
  if (package) add_format(line, " iz paketa %s", package);
  add_format(line, ": %s ", command.before);
  add_shell_word(line, path, strlen(path));
  add_format(line, "%s ", command.after);
  if (command.unpack_suffix) {
    add_unpacked_name(line, path, command.unpack_suffix);
  } else {
    add_converted_name(line, path);
  }
  if (line->length < line->room) return;
  line->length = mark;
  line->text[mark] = '\0';
  add_format(line, "%s%s ", other_lead, command.program_count == 1 ? "programom" : "programima");
  for (size_t i = 0; i < command.program_count; i++) {
    if (i > 0) add_text(line, i + 1 == command.program_count ? " i " : ", ");
    add_text(line, command.programs[i]);
  }
  if (package) add_format(line, " iz paketa %s", package);
  add_text(line, " (naredba s tako dugim putem ne stane u redak).");
}

}  // namespace

const FILE_KIND* refused_file_kind(const PGM_REPORT* report) {
  const size_t have =
      report->magic_length < sizeof report->magic ? report->magic_length : sizeof report->magic;
  return file_kind(report->magic, have);
}

void add_conversion_hint(TEXT_LINE* line, const char* path, const FILE_KIND* kind) {
  const bool unpack = kind->conversion == CONVERT_UNPACK;
  add_format(line,
             unpack ? "datoteka je sažeta %s; raspakirajte je (pa učitajte raspakiranu) "
                    : "to je %s, a program čita samo tekstni PGM (P2); pretvorite datoteku ",
             kind->what);
  add_command(line, "naredbom", "", kind->package, path, command_for(kind));
}

void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first) {
  add_command(line, "", " ", nullptr, path, netpbm_plain(line_feed_first));
}
