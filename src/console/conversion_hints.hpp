// The commands a reason offers for a file the reader refused that other
// programs can make a plain PGM of: a picture of another format, a
// compressed file, or a layout netpbm reads. The commands use what the
// machine has (`tools`, a set from find_tools) and name the Debian package
// of any program it lacks; each ends its line.
#ifndef OBRADA_CONVERSION_HINTS_HPP
#define OBRADA_CONVERSION_HINTS_HPP

#include "file_kinds.hpp"
#include "pgm.hpp"
#include "shown_text.hpp"

// The kind of file the report's first bytes show, or null.
const FILE_KIND* refused_file_kind(const PGM_REPORT* report);

// What the file at `path` of `kind` is and the command that converts or
// unpacks it; the line then ends in the command, or, when a path too long
// for the line leaves no room for it, in the programs' names and a full
// stop.
void add_conversion_hint(TEXT_LINE* line, const char* path, const FILE_KIND* kind, unsigned tools);

// For the layouts netpbm reads and rewrites: after "ili neka to učini
// netpbm", how to install it when pnmtoplainpnm is missing, then the
// command. `line_feed_first`: the file ends in its last digit, where netpbm
// stops one sample short unless a line feed follows.
void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first, unsigned tools);

// The programs read_failure_message may use for this report, for
// find_tools to look for: none for a reason that offers no command.
unsigned read_failure_tools(const PGM_REPORT* report);

#endif
