#include "conversion_hints.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "find_tools.hpp"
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
  TOOL programs[3];
  size_t program_count;
};

// netpbm stops one sample short of a file that ends in its last digit; a
// line feed after the file gives it the byte it wants.
COMMAND netpbm_plain(bool line_feed_first) {
  return COMMAND{line_feed_first ? "(cat" : "pnmtoplainpnm",
                 line_feed_first ? "; echo) | pnmtoplainpnm >" : " >",
                 nullptr,
                 {TOOL_PNMTOPLAINPNM},
                 1};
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
  return netpbm_plain(false);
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
  for (size_t i = 0; i < n; i++) add_format(line, " %s", packages[i]);
  add_text(line, ") i ");
}

// `lead`, then the command, which ends the line. Should the command not fit
// in the line (only a path longer than any the system opens makes one that
// long), the line names the programs instead: `other_lead`, their names and
// why the command is missing, with a full stop.
void add_command(TEXT_LINE* line, const char* lead, const char* other_lead, const char* path,
                 const COMMAND& command) {
  const size_t mark = line->length;
  add_format(line, "%s%s ", lead, command.before);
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
  add_format(line, "%s%s", other_lead, command.program_count == 1 ? "programom " : "programima ");
  for (size_t i = 0; i < command.program_count; i++) {
    if (i > 0) add_text(line, i + 1 == command.program_count ? " i " : ", ");
    add_text(line, tool_name(command.programs[i]));
  }
  add_text(line, " (naredba s tako dugim putem ne stane u redak).");
}

}  // namespace

const FILE_KIND* refused_file_kind(const PGM_REPORT* report) {
  const size_t have =
      report->magic_length < sizeof report->magic ? report->magic_length : sizeof report->magic;
  return file_kind(report->magic, have);
}

// For a file of a known kind: what it is, what to install first when the
// machine lacks a program, and the command. The command is netpbm's when
// `tools` holds its programs, else ImageMagick's when it is there; with
// neither, netpbm's after what to install.
void add_conversion_hint(TEXT_LINE* line, const char* path, const FILE_KIND* kind, unsigned tools) {
  COMMAND command = netpbm_command(kind);
  const char* packages[3];
  size_t missing = missing_packages(command, tools, packages);
  const bool unpack = kind->conversion == CONVERT_UNPACK;
  if (!unpack && missing > 0 && (tools & (TOOL_MAGICK | TOOL_CONVERT))) {
    command = imagemagick_command(tools & TOOL_MAGICK ? TOOL_MAGICK : TOOL_CONVERT);
    missing = 0;
  }
  add_format(
      line, unpack ? "datoteka je sažeta %s; " : "to je %s, a program čita samo tekstni PGM (P2); ",
      kind->what);
  add_install_first(line, packages, missing);
  add_text(line, unpack ? "raspakirajte je (pa učitajte raspakiranu) " : "pretvorite datoteku ");
  add_command(line, "naredbom: ", "", path, command);
}

void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first, unsigned tools) {
  if (!(tools & TOOL_PNMTOPLAINPNM)) add_text(line, " (instalirajte ga: apt install netpbm)");
  add_command(line, ": ", " ", path, netpbm_plain(line_feed_first));
}

unsigned read_failure_tools(const PGM_REPORT* report) {
  switch (report->error) {
    case PGM_NOT_P2: {
      const FILE_KIND* kind = refused_file_kind(report);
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
