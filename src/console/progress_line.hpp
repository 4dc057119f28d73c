// A line on the terminal that says what a long stage of the run is doing
// ("Učitavam sliku… 45 %"), redrawn as it goes and erased when the stage
// ends, so the screen afterwards is the one a run without it leaves.
//
// The line is drawn where the cursor stands, which need not be the start of
// a line: when the answers come from a pipe, or were typed ahead on one
// line, the cursor stands after a prompt that stays on the screen. So the
// line is never drawn over with "\r": it is drawn after the cursor and
// taken back with backspaces, spaces and backspaces again, which leaves the
// prompt before it as it was and needs no escape sequence. It is drawn only
// when it fits after the widest prompt in the terminal's width, because a
// line that wraps could not be taken back.
//
// Nothing is drawn before a stage has run for kProgressDelay seconds, so a
// run that is over sooner looks exactly as without it, and nothing at all
// when the screen is not a terminal.
#ifndef OBRADA_PROGRESS_LINE_HPP
#define OBRADA_PROGRESS_LINE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How long a stage runs before its line appears, in seconds.
constexpr double kProgressDelay = 1.0;

// A stage that cannot report how far it has come (a Fourier transform) is
// announced before it starts when the run would otherwise seem to stand
// still for longer than this: when the work so far and the stage's expected
// time come to kProgressDelay, and the stage is expected to take at least
// this long (a shorter line would only flicker).
constexpr double kShortestAnnounced = 0.1;

// Monotonic seconds; the tests give a clock of their own.
typedef double (*PROGRESS_CLOCK)();

// The line and the stage it shows. Made by progress_line_at or
// progress_line_on; a line with no screen does nothing at all.
struct PROGRESS_LINE {
  FILE* screen;  // null: nothing is ever drawn
  PROGRESS_CLOCK clock;
  int fd;              // the terminal, asked for its width at each stage;
                       // -1 for a line of progress_line_on
  size_t room;         // columns the line may take after the cursor
  double work;         // seconds spent in the stages that have ended
  double stage_start;  // clock at the start of the stage
  const char* words;   // the stage's text, null between stages
  bool after_text;     // a blank goes before the words
  size_t drawn;        // columns the line takes on the screen now
  int percent;         // the figure drawn last; -1 none
};

// The line for `screen` (standard error), with the system's monotonic
// clock: one that draws only when the stream is a terminal that can take it
// back (TERM set and not "dumb") and is wide enough, and `dialogue` (the
// dialogue's output) is not a pipe or a socket. Whoever reads that may put
// it on the same terminal at any moment, between the line's drawing and its
// taking back, which would then take back the wrong characters.
PROGRESS_LINE progress_line_at(FILE* screen, FILE* dialogue);

// The line drawn on `screen` as if it were a terminal `columns` wide, with
// `clock`: for the tests.
PROGRESS_LINE progress_line_on(FILE* screen, size_t columns, PROGRESS_CLOCK clock);

// A stage that reports how far it has come: `words` ("Učitavam sliku…"),
// then " 45 %" once the callback has been told a total. `after_text` puts a
// blank before the words, for a stage that begins where the dialogue's own
// text stands on the line (an echo). `words` must outlive the stage.
void progress_begin(PROGRESS_LINE* line, const char* words, bool after_text);

// The reader's and writer's PROGRESS_CALLBACK, with the PROGRESS_LINE as its
// context: draws the line once the stage has run kProgressDelay seconds,
// and redraws it only when the figure changes. Allocates nothing and calls
// no formatting function.
void progress_report(void* line, uint64_t done, uint64_t total);

// A stage that cannot report how far it has come and is expected to take
// `expected` seconds: its words are drawn at once when the rule at
// kShortestAnnounced says so.
void progress_announce(PROGRESS_LINE* line, const char* words, bool after_text, double expected);

// Ends the stage: takes the line back if it was drawn, leaving the cursor
// where the stage found it, and adds the stage's time to the work so far.
void progress_end(PROGRESS_LINE* line);

#endif
