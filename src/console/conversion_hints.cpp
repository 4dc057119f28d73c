#include "conversion_hints.hpp"

#include <limits.h>

#include <cstring>

#include "find_tools.hpp"
#include "shell_word.hpp"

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
  if (kind->conversion == CONVERT_UNPACK) {
    add_text(line, "datoteka je sažeta ");
    add_text(line, kind->what);
    add_text(line, "; ");
    add_install_first(line, packages, missing);
    add_text(line, "raspakirajte je (pa učitajte raspakiranu) ");
    add_command(line, "naredbom: ", "", path, command);
    return;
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
}

void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first, unsigned tools) {
  if (!(tools & TOOL_PNMTOPLAINPNM)) add_text(line, " (instalirajte ga: apt install netpbm)");
  add_command(line, ": ", " ", path,
              line_feed_first ? netpbm_plain_with_line_feed() : netpbm_plain());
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
