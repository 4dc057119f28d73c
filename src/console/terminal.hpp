// Line editing for the dialogue when it is held at a terminal, through
// libedit: the typed line can be edited, earlier lines of the run come back
// with the arrow keys, and Tab completes file names after the questions that
// ask for a file.
//
// The dialogue does not change for it. The terminal hands it a pair of stdio
// streams that behave as the terminal itself does in its usual line mode, the
// way rlwrap wraps any program:
// - the input stream yields what the user typed, one line per read, with its
//   line feed; several answers on one line are read from it one by one, and
//   Ctrl-D on an empty line is the end of input;
// - the output stream puts the dialogue's text on the screen as it is
//   written, except that a line without its line feed (a prompt) waits, and
//   libedit shows it as its prompt when the dialogue next reads a line. When
//   answers are still waiting on the line typed last, nothing waits: the
//   prompt goes straight to the screen, as it would without line editing.
// The screen therefore shows the same prompts, echoes and messages.
#ifndef OBRADA_TERMINAL_HPP
#define OBRADA_TERMINAL_HPP

#include <cstddef>
#include <cstdio>

#include "prompts.hpp"

struct TERMINAL;

// Starts line editing on the terminal that `in` reads from and `out` writes
// to; both must be terminals (the caller checks, with isatty). The editor
// reads `in`'s file descriptor directly, so nothing may have been read from
// `in` through stdio before. `prompts`, `prompt_count` of them, which must
// outlive the terminal, are the dialogue's questions: after those that name
// a file Tab completes a file name; after any other prompt Tab is an
// ordinary character.
// Sets LC_CTYPE to C.UTF-8 (or else to the user's locale when that is
// UTF-8), since libedit reads the prompts and the typed keys through it and
// the dialogue's texts are UTF-8; close_terminal restores it.
// Returns null when libedit or memory is unavailable; the caller then uses
// `in` and `out` as they are. Release with close_terminal.
TERMINAL* open_terminal(FILE* in, FILE* out, const PROMPT* prompts, size_t prompt_count);

// The streams the dialogue reads its answers from and writes to. They belong
// to the terminal: do not close them.
FILE* terminal_input(TERMINAL* terminal);
FILE* terminal_output(TERMINAL* terminal);

// Puts what still waits in the output stream on the screen, closes both
// streams, ends libedit (leaving the terminal as it found it) and restores
// LC_CTYPE. Safe on null.
void close_terminal(TERMINAL* terminal);

#endif
