#include "progress_line.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "prompts.hpp"
#include "shown_text.hpp"

namespace {

// The figure of a stage that knows no total: its words alone.
constexpr int kNoFigure = 101;

// The longest text the line is drawn from; a longer one is not drawn.
constexpr size_t kLongestWords = 96;

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How far right the cursor can stand when a stage begins: after the widest
// prompt, on its own line. An echo of the filter's number ("\n%d") is
// narrower than any prompt.
size_t widest_prompt() {
  size_t widest = 0;
  for (const PROMPT& p : kPrompts) {
    const char* line = strrchr(p.text, '\n');
    line = line ? line + 1 : p.text;
    const size_t columns = text_columns(line, strlen(line));
    if (columns > widest) widest = columns;
  }
  return widest;
}

// What may follow the widest prompt on a terminal `columns` wide. The last
// column stays free: a character there leaves some terminals waiting to
// wrap, and the backspace after it would not come back to the same place.
size_t room_in(size_t columns) {
  const size_t taken = widest_prompt() + 1;
  return columns > taken ? columns - taken : 0;
}

size_t terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void put_repeated(char c, size_t n, char* out, size_t* at) {
  memset(out + *at, c, n);
  *at += n;
}

// Replaces what the line shows with `text` (n bytes, `columns` wide; none
// takes it back): back to where the line began, the new text, and blanks
// over what the old one had beyond it. One write, so that the terminal
// never shows half of it.
void draw(PROGRESS_LINE* line, const char* text, size_t n, size_t columns) {
  char out[4 * (kLongestWords + 16)];
  size_t at = 0;
  put_repeated('\b', line->drawn, out, &at);
  memcpy(out + at, text, n);
  at += n;
  if (line->drawn > columns) {
    put_repeated(' ', line->drawn - columns, out, &at);
    put_repeated('\b', line->drawn - columns, out, &at);
  }
  fwrite(out, 1, at, line->screen);
  fflush(line->screen);
  line->drawn = columns;
}

// Draws the stage's words and `figure` (0 to 100 per cent, or kNoFigure),
// or takes the line back when they do not fit.
void show(PROGRESS_LINE* line, int figure) {
  char text[kLongestWords + 16];
  size_t n = 0;
  const size_t words = strlen(line->words);
  if (words > kLongestWords) return;
  if (line->after_text) text[n++] = ' ';
  memcpy(text + n, line->words, words);
  n += words;
  if (figure != kNoFigure) {
    text[n++] = ' ';
    if (figure >= 100) text[n++] = '1';
    if (figure >= 10) text[n++] = static_cast<char>('0' + figure / 10 % 10);
    text[n++] = static_cast<char>('0' + figure % 10);
    // Croatian sets the per cent sign apart, with a blank.
    memcpy(text + n, " %", 2);
    n += 2;
  }
  const size_t columns = text_columns(text, n);
  if (columns > line->room) {
    if (line->drawn > 0) draw(line, "", 0, 0);
    return;
  }
  draw(line, text, n, columns);
  line->percent = figure;
}

}  // namespace

PROGRESS_LINE progress_line_on(FILE* screen, size_t columns, PROGRESS_CLOCK clock) {
  PROGRESS_LINE line{};
  line.screen = screen;
  line.clock = clock;
  line.room = room_in(columns);
  line.percent = -1;
  line.fd = -1;
  return line;
}

PROGRESS_LINE progress_line_at(FILE* screen, FILE* dialogue) {
  PROGRESS_LINE line = progress_line_on(nullptr, 0, monotonic_seconds);
  const int fd = screen ? fileno(screen) : -1;
  if (fd < 0 || !isatty(fd)) return line;
  // A stream of the program's own (the terminal's line editing) has no
  // descriptor; it writes to the terminal, in step with the line.
  const int out = dialogue ? fileno(dialogue) : -1;
  struct stat st;
  if (out >= 0 && fstat(out, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return line;
  }
  // A terminal that calls itself dumb (an editor's shell window, say) may
  // show a backspace as a character of its own instead of moving back.
  const char* term = getenv("TERM");
  if (!term || !*term || strcmp(term, "dumb") == 0) return line;
  line = progress_line_on(screen, terminal_columns(fd), monotonic_seconds);
  line.fd = fd;
  return line;
}

void progress_begin(PROGRESS_LINE* line, const char* words, bool after_text) {
  if (!line->screen) return;
  // The window may have changed its size since the last stage.
  if (line->fd >= 0) line->room = room_in(terminal_columns(line->fd));
  line->words = words;
  line->after_text = after_text;
  line->drawn = 0;
  line->percent = -1;
  line->stage_start = line->clock();
}

void progress_report(void* context, uint64_t done, uint64_t total) {
  PROGRESS_LINE* line = static_cast<PROGRESS_LINE*>(context);
  if (!line->screen || !line->words) return;
  if (line->drawn == 0 && line->clock() - line->stage_start < kProgressDelay) return;
  int figure = kNoFigure;
  if (total > 0) {
    const uint64_t part = done < total ? done : total;
    // Exact below 2^64 / 100 bytes (180 PB); past it, without overflow and
    // at most one too high.
    const uint64_t hundredths =
        total > UINT64_MAX / 100 ? part / (total / 100) : part * 100 / total;
    figure = hundredths < 100 ? static_cast<int>(hundredths) : 100;
  }
  if (line->drawn > 0 && figure == line->percent) return;
  show(line, figure);
}

void progress_announce(PROGRESS_LINE* line, const char* words, bool after_text, double expected) {
  progress_begin(line, words, after_text);
  if (line->screen && expected >= kShortestAnnounced && line->work + expected >= kProgressDelay) {
    show(line, kNoFigure);
  }
}

void progress_end(PROGRESS_LINE* line) {
  if (!line->screen || !line->words) return;
  if (line->drawn > 0) draw(line, "", 0, 0);
  line->work += line->clock() - line->stage_start;
  line->words = nullptr;
  line->percent = -1;
}
