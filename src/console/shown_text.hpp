// Bytes from outside the program (paths, typed text) put into a line for a
// terminal so that they are safe to show: characters that act on a terminal
// or reorder the line, and bytes that are not UTF-8, become '?'; long paths
// are shortened in the middle at a character boundary (shell_word.hpp quotes
// paths for a suggested command). Everything
// here writes into a caller's buffer, allocates nothing and cannot fail: a
// line that runs out of room is cut, never overrun.
#ifndef OBRADA_SHOWN_TEXT_HPP
#define OBRADA_SHOWN_TEXT_HPP

#include <cstddef>

// A line under construction in a buffer the caller owns. `text` holds
// `length` bytes and a NUL after them, and takes at most `room` bytes before
// that NUL; the caller keeps whatever it needs past `room` (a line feed, say)
// for itself.
struct TEXT_LINE {
  char* text;
  size_t length;
  size_t room;
};

// Appends the n bytes at `s` as they are, or as many as there is room for.
void add_bytes(TEXT_LINE* line, const char* s, size_t n);

// Appends the NUL-terminated `s` as add_bytes does.
void add_text(TEXT_LINE* line, const char* s);

// Where to cut `s` before s[at] without splitting a character: the UTF-8
// lead byte up to three bytes back when only continuation bytes lie between
// it and s[at], otherwise `at` itself (a stray continuation byte is a
// character of its own). s must hold at least at + 1 bytes.
size_t char_start(const char* s, size_t at);

// Appends the n bytes at `s` as they are shown: a C0 or C1 control, DEL, a
// bidirectional embedding, override or isolate, or a byte that does not
// start valid UTF-8 becomes one '?'; every other character passes as it is.
// The line stays valid UTF-8 and does nothing to a terminal.
void add_shown(TEXT_LINE* line, const char* s, size_t n);

// Screen columns of the n bytes of UTF-8 text at `s`, each character one
// (the texts shown here hold no wide or combining characters that matter).
size_t text_columns(const char* s, size_t n);

// How many of the n bytes at `s`, from the start, add_shown shows as they
// are: the offset of the first character it would show as '?', or n.
size_t shown_prefix(const char* s, size_t n);

// Appends `path` between Croatian quotes („…“), as add_shown shows it.
// A path longer than 512 bytes is shown as its first and last 256 bytes
// (fewer, to end and start at a character boundary) around an ellipsis.
void add_path(TEXT_LINE* line, const char* path);

// How many bytes the character at s[i] takes (of the n at s), and in *hide
// whether add_shown shows it as '?' (a byte that does not start valid UTF-8
// is a character of one byte).
size_t shown_char(const char* s, size_t n, size_t i, bool* hide);

// True when add_shown shows each of the n bytes at `s` as it is.
inline bool shown_as_is(const char* s, size_t n) {
  return shown_prefix(s, n) == n;
}

#endif
