// The commands a reason offers for a file the reader refused that other
// programs can make a plain PGM of: a picture of another format, a
// compressed file, or a layout netpbm reads. The commands are netpbm's
// (and dwebp's, and the compressors'), named with their Debian packages
// whatever the PATH holds; each ends its line.
#ifndef OBRADA_CONVERSION_HINTS_HPP
#define OBRADA_CONVERSION_HINTS_HPP

#include "file_kinds.hpp"
#include "pgm.hpp"
#include "shown_text.hpp"

// The kind of file the report's first bytes show, or null.
const FILE_KIND* refused_file_kind(const PGM_REPORT* report);

// What the file at `path` of `kind` is, and the command that converts or
// unpacks it with the packages it comes from; the line then ends in the
// command, or, when a path too long for the line leaves no room for it, in
// the programs' names and a full stop.
void add_conversion_hint(TEXT_LINE* line, const char* path, const FILE_KIND* kind);

// For the layouts netpbm reads and rewrites: after "ili neka to učini
// netpbm", the command. `line_feed_first`: the file ends in its last digit,
// where netpbm stops one sample short unless a line feed follows.
void add_netpbm_rewrite(TEXT_LINE* line, const char* path, bool line_feed_first);

#endif
