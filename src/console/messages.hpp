// The lines the driver writes on standard error, in Croatian like the
// dialogue: why an image was not loaded or written, what the input lacked,
// what was typed and not used. Each function only builds its line, from
// the data it is given; it looks at no file, except that a conversion
// command's name for the new file is one that is not taken
// (conversion_hints.hpp), and a file's owner is named from the user
// database.
#ifndef OBRADA_MESSAGES_HPP
#define OBRADA_MESSAGES_HPP

#include <limits.h>

#include <cstddef>
#include <cstdint>

#include "pgm.hpp"

// Room for the longest line: a conversion command names the input path
// (up to PATH_MAX bytes) and the output name made from it, each shell-quoted,
// where every byte may take four ('\'' for a quote), plus the fixed words.
constexpr size_t kMessageRoom = 8 * PATH_MAX + 2048;

// One line of text ending in a line feed, NUL-terminated, with room enough
// that no line is cut (message_line keeps the last byte for the line feed,
// so that one cut short would still end in one). Paths longer than a few
// hundred bytes are shown shortened in the middle, and controls,
// bidirectional controls and bytes that are not UTF-8 as '?', so that the
// line stays valid UTF-8 and does nothing to a terminal; the commands the
// lines offer are never shortened.
struct MESSAGE {
  char text[kMessageRoom];
};

// Why read_PGM_with gave no image for `path`, from its report: the reason
// for every PGM_ERROR, with the system's reason where there is an errno; for
// a file in another format what it is and the command that converts or
// unpacks it; for a layout that netpbm reads, the netpbm command that
// rewrites it.
MESSAGE read_failure_message(const char* path, const PGM_REPORT* report);

// Why write_PGM_with could not write `path`, from its report: the reason
// for every WRITE_ERROR, with the system's reason where there is an errno.
MESSAGE write_failure_message(const char* path, const WRITE_REPORT* report);

// A path answer that was not used as typed: longer than `limit` bytes
// (`too_long`) or holding a NUL byte. `text` is what was kept of it.
// `input` tells the input path from the output path.
MESSAGE unusable_path_message(bool input, const char* text, bool too_long, size_t limit);

// FFTW could not get the memory for the transforms of a width x height
// image; `spectrum` is the size of the spectrum's own array (that of the
// image, or 0 for one made in the image's samples) and `needed` what the
// whole run needs, in bytes.
MESSAGE fftw_failure_message(int32_t width, int32_t height, uint64_t spectrum, uint64_t needed);

// The input ended (read_errno 0) or failed before the question that
// `prompt` asks was answered. The prompt is quoted without its leading line
// feeds and its closing ": ".
MESSAGE unanswered_message(const char* prompt, int read_errno);

// The words left on the output path's line (`rest`, `cut` when more stood
// there) and the path that was used instead.
MESSAGE unused_words_message(const char* path, const char* rest, bool cut);

// Standard output could not be written; `sys_errno` is the reason (0 when
// unknown).
MESSAGE standard_output_message(int sys_errno);

// A byte count as people read it, with a decimal comma: "900 B", "64 MiB",
// "1,5 GiB". Writes at most `size` bytes, NUL included; returns `out`.
char* format_bytes(double bytes, char* out, size_t size);

#endif
