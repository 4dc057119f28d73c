// A file name as one word of a shell command that a line on standard error
// offers: the word names the real file, byte for byte, and the line stays
// safe to show on a terminal.
#ifndef OBRADA_SHELL_WORD_HPP
#define OBRADA_SHELL_WORD_HPP

#include <cstddef>

#include "shown_text.hpp"

// Appends the first n bytes of `name`, then `suffix` (plain letters), as one
// shell word:
// - a name that starts with '-' gets "./" in front, so that no program
//   takes it for an option;
// - as they stand, when every byte is one the shell takes literally and the
//   word cannot start a home folder ("photo.png");
// - in single quotes, each quote in them written '\'', when every character
//   can be shown as it is ('my photo.png', 'it'\''s.png');
// - otherwise in bash's $'...' quoting, which names any byte: a character
//   that add_shown would show as '?' (a control, a bidirectional control, a
//   byte that is not UTF-8) is written as \xNN for each of its bytes, a
//   quote as \x27 (so that an interactive shell's history expansion, which
//   takes \' for the end of a quote, sees no "!" outside one) and a
//   backslash as \\; every other character passes as it is.
// The line holds no byte that acts on a terminal either way. Takes at most
// 4 * n + 5 bytes and the suffix; the name is never shortened.
void add_shell_word(TEXT_LINE* line, const char* name, size_t n, const char* suffix = "");

#endif
