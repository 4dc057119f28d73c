#include "terminal.hpp"

#include <histedit.h>
#include <langinfo.h>
#include <sys/types.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "file_completion.hpp"
#include "path_answer.hpp"
#include "shown_text.hpp"
#include "white_space.hpp"

struct TERMINAL {
  EditLine* editor;
  History* history;
  FILE* screen;  // the terminal's own output stream, shared with libedit
  FILE* input;   // the streams the dialogue uses
  FILE* output;
  const PROMPT* prompts;
  size_t prompt_count;
  bool completes_files;  // after the prompt of the question being answered

  // The line typed last (libedit's buffer, valid until the next el_gets)
  // and how much of it the dialogue has read.
  const char* typed;
  size_t typed_length;
  size_t typed_read;
  bool read_failed;

  // The dialogue's output since its last line feed, NUL-terminated (the
  // prompt libedit shows), and how much of it is on the screen already.
  char* line;
  size_t line_length;
  size_t line_capacity;
  size_t line_shown;

  char* saved_locale;
};

namespace {

bool answers_waiting(const TERMINAL* t) {
  for (size_t i = t->typed_read; i < t->typed_length; i++) {
    if (!is_space(t->typed[i])) return true;
  }
  return false;
}

void clear_line(TERMINAL* t) {
  t->line_length = t->line_shown = 0;
  if (t->line) t->line[0] = '\0';
}

void show_rest_of_line(TERMINAL* t) {
  if (t->line_shown == t->line_length) return;
  fwrite(t->line + t->line_shown, 1, t->line_length - t->line_shown, t->screen);
  t->line_shown = t->line_length;
}

bool hold_in_line(TERMINAL* t, const char* text, size_t length) {
  if (t->line_length + length + 1 > t->line_capacity) {
    size_t grown = t->line_capacity < 128 ? 128 : t->line_capacity;
    while (grown < t->line_length + length + 1) grown *= 2;
    char* line = static_cast<char*>(realloc(t->line, grown));
    if (!line) return false;
    t->line = line;
    t->line_capacity = grown;
  }
  memcpy(t->line + t->line_length, text, length);
  t->line_length += length;
  t->line[t->line_length] = '\0';
  return true;
}

// The output stream's write: everything up to the last line feed goes to the
// screen, the rest waits in `line` unless answers are waiting.
ssize_t write_output(void* cookie, const char* text, size_t size) {
  TERMINAL* t = static_cast<TERMINAL*>(cookie);
  const char* end = text + size;
  const char* last_feed = static_cast<const char*>(memrchr(text, '\n', size));
  if (last_feed) {
    show_rest_of_line(t);
    fwrite(text, 1, static_cast<size_t>(last_feed + 1 - text), t->screen);
    clear_line(t);
    text = last_feed + 1;
  }
  if (!hold_in_line(t, text, static_cast<size_t>(end - text))) {
    // Without room the text goes out as it comes; libedit then shows only
    // what was held before.
    show_rest_of_line(t);
    fwrite(text, 1, static_cast<size_t>(end - text), t->screen);
  }
  if (answers_waiting(t)) show_rest_of_line(t);
  const bool failed = fflush(t->screen) != 0 || ferror(t->screen);
  return failed ? 0 : static_cast<ssize_t>(size);
}

int close_output(void* cookie) {
  TERMINAL* t = static_cast<TERMINAL*>(cookie);
  show_rest_of_line(t);
  return fflush(t->screen) == 0 ? 0 : EOF;
}

bool is_file_prompt(const TERMINAL* t) {
  for (size_t i = 0; i < t->prompt_count; i++) {
    // On its line the prompt stands without the line feeds before it.
    const char* text = t->prompts[i].text;
    while (*text == '\n') text++;
    if (t->prompts[i].names_a_file && strcmp(text, t->line) == 0) return true;
  }
  return false;
}

// Reads the next line with libedit, the waiting output line as its prompt.
// False at the end of input (Ctrl-D on an empty line) or when reading fails.
bool read_line(TERMINAL* t) {
  fflush(t->output);
  if (t->line_length > 0) {
    t->completes_files = is_file_prompt(t);
    // libedit draws its prompt from the start of the line.
    if (t->line_shown > 0) fputc('\r', t->screen);
  }
  // el_gets would draw the prompt first and only then take the terminal out
  // of line mode; keys typed in between would be echoed twice, once by the
  // terminal and once by libedit.
  el_set(t->editor, EL_PREP_TERM, 1);
  int count = 0;
  const char* typed = el_gets(t->editor, &count);
  if (!typed || count <= 0) {
    t->read_failed = count < 0;
    t->line_shown = t->line_length;  // the prompt stays on the screen
    t->typed_length = t->typed_read = 0;
    return false;
  }
  t->typed = typed;
  t->typed_length = static_cast<size_t>(count);
  t->typed_read = 0;
  bool blank = true;
  for (int i = 0; i < count && blank; i++) blank = is_space(typed[i]);
  // Enter has moved the cursor to a fresh line. A line with no answer
  // leaves the question open: its prompt stays the one libedit shows, and
  // is drawn again on the new line at the next read, as nothing of it is
  // there yet. Any other line answers it.
  if (blank) {
    t->line_shown = 0;
  } else {
    clear_line(t);
    HistEvent event;
    history(t->history, &event, H_ENTER, typed);
  }
  return true;
}

ssize_t read_input(void* cookie, char* buffer, size_t size) {
  TERMINAL* t = static_cast<TERMINAL*>(cookie);
  if (t->typed_read == t->typed_length && !read_line(t)) return t->read_failed ? -1 : 0;
  size_t n = t->typed_length - t->typed_read;
  if (n > size) n = size;
  memcpy(buffer, t->typed + t->typed_read, n);
  t->typed_read += n;
  return static_cast<ssize_t>(n);
}

TERMINAL* terminal_of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return static_cast<TERMINAL*>(data);
}

char* prompt(EditLine* editor) {
  static char empty[] = "";
  TERMINAL* t = terminal_of(editor);
  return t->line ? t->line : empty;
}

// A name as the list shows it, in `cell` (room for `size` bytes): what would
// act on the terminal as '?', as every text from outside is shown, and a
// name that cannot be taken as an answer (it holds a blank, or something
// shown as '?') between „ and “, which Tab does not insert. Returns its
// width in columns.
size_t shown_name(const char* name, char* cell, size_t size) {
  TEXT_LINE line{cell, 0, size - 1};
  cell[0] = '\0';
  size_t length = strlen(name);
  const bool folder = length > 0 && name[length - 1] == '/';
  const bool taken = answerable_prefix(name, length - folder) == length - folder;
  if (!taken) add_text(&line, "„");
  add_shown(&line, name, length);
  if (!taken) add_text(&line, "“");
  return text_columns(cell, line.length);
}

// The possible names below the line, in columns, sorted down each column.
void list_matches(TERMINAL* t, const COMPLETION* c) {
  // A name takes at most NAME_MAX bytes, and its shown form no more (a
  // character shown as '?' becomes one byte), the quotes six and a '/'.
  constexpr size_t kCell = NAME_MAX + 16;
  int width = 0;
  if (el_get(t->editor, EL_GETTC, "co", &width) != 0 || width <= 0) width = 80;
  size_t widest = 0;
  for (size_t i = 0; i < c->count; i++) {
    char cell[kCell];
    const size_t w = shown_name(c->matches[i], cell, sizeof cell);
    if (w > widest) widest = w;
  }
  const size_t cell = widest + 2;
  size_t columns = static_cast<size_t>(width) / cell;
  if (columns == 0) columns = 1;
  const size_t rows = (c->count + columns - 1) / columns;
  fputc('\n', t->screen);
  for (size_t row = 0; row < rows; row++) {
    for (size_t i = row; i < c->count; i += rows) {
      char shown[kCell];
      size_t pad = shown_name(c->matches[i], shown, sizeof shown);
      fputs(shown, t->screen);
      for (; i + rows < c->count && pad < cell; pad++) fputc(' ', t->screen);
    }
    fputc('\n', t->screen);
  }
}

// Replaces the `count` characters before the cursor, `word` (`length`
// bytes), with home->path when `word` begins with "~/" or "~user/" and the
// path with the home folder can be taken as an answer (no blank in it,
// nothing shown as '?'). False when the line stays as it was.
bool expand_home_in_line(EditLine* editor, const char* word, size_t length, int count,
                         HOME_PATH* home) {
  *home = expand_home(word, length);
  if (home->result != HOME_EXPANDED) return false;
  const size_t expanded = strlen(home->path);
  if (answerable_prefix(home->path, expanded) < expanded) return false;
  // The word is copied first: el_line's buffer changes with the line.
  char* typed = strndup(word, length);
  if (!typed) return false;
  el_deletestr(editor, count);
  const bool done = el_insertstr(editor, home->path) == 0;
  if (!done) el_insertstr(editor, typed);  // the line as it was
  free(typed);
  return done;
}

// Tab. After a question for a file it completes the word before the cursor
// as a file name, or lists the names it could become; elsewhere it is typed
// as it is. A word that begins with "~/" or "~user/" is first expanded in
// the line, as a shell would expand it, since the dialogue takes "~" as it
// is.
unsigned char complete(EditLine* editor, int key) {
  TERMINAL* t = terminal_of(editor);
  if (!t->completes_files) {
    const char typed[2] = {static_cast<char>(key), '\0'};
    return el_insertstr(editor, typed) == 0 ? CC_REFRESH : CC_ERROR;
  }
  // The word's length in characters, as el_deletestr counts them.
  const LineInfoW* wide = el_wline(editor);
  const wchar_t* start = wide->cursor;
  while (start > wide->buffer && !(start[-1] < 0x80 && is_space(static_cast<unsigned>(start[-1]))))
    start--;
  const int characters = static_cast<int>(wide->cursor - start);
  const LineInfo* line = el_line(editor);
  const char* word = line->cursor;
  while (word > line->buffer && !is_space(word[-1])) word--;
  size_t length = static_cast<size_t>(line->cursor - word);
  HOME_PATH home;
  const bool expanded =
      word[0] == '~' && expand_home_in_line(editor, word, length, characters, &home);
  if (expanded) {
    word = home.path;
    length = strlen(home.path);
  }
  COMPLETION c;
  if (!complete_file_name(word, length, &c)) return expanded ? CC_REFRESH : CC_ERROR;
  unsigned char result = expanded ? CC_REFRESH : CC_ERROR;  // a beep: no name fits
  if (c.addition[0] != '\0') {
    result = el_insertstr(editor, c.addition) == 0 ? CC_REFRESH : CC_ERROR;
  } else if (c.count > 1 || c.untaken > 0) {
    list_matches(t, &c);
    result = CC_REDISPLAY;
  }
  free_completion(&c);
  return result;
}

// Ctrl-D. On an empty line it ends the input, as it does at a terminal
// without line editing, where nothing is shown for it; elsewhere it deletes
// the character under the cursor, as in Emacs.
unsigned char end_or_delete(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  if (line->lastchar == line->buffer) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  el_cursor(editor, 1);
  el_deletestr(editor, 1);
  return CC_REFRESH;
}

// libedit turns the prompt and the typed keys into characters through
// LC_CTYPE, and the dialogue's texts are UTF-8 whatever the user's locale.
// C.UTF-8 first: it keeps the C locale's rules for ASCII, under which the
// answers are read everywhere else.
void use_utf8_characters(TERMINAL* t) {
  const char* current = setlocale(LC_CTYPE, nullptr);
  t->saved_locale = current ? strdup(current) : nullptr;
  if (setlocale(LC_CTYPE, "C.UTF-8")) return;
  if (!setlocale(LC_CTYPE, "") || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    setlocale(LC_CTYPE, t->saved_locale ? t->saved_locale : "C");
  }
}

bool start_editor(TERMINAL* t, FILE* in, FILE* out) {
  t->history = history_init();
  if (!t->history) return false;
  HistEvent event;
  history(t->history, &event, H_SETSIZE, 100);
  history(t->history, &event, H_SETUNIQUE, 1);

  // No el_source: the program reads no settings files, ~/.editrc included.
  t->editor = el_init("obrada", in, out, stderr);
  if (!t->editor) return false;
  el_set(t->editor, EL_CLIENTDATA, t);
  el_set(t->editor, EL_EDITOR, "emacs");
  // libedit's handlers put the terminal back in line mode before Ctrl-C or
  // Ctrl-Z take effect, and follow a change of the window's size.
  el_set(t->editor, EL_SIGNAL, 1);
  el_set(t->editor, EL_PROMPT, prompt);
  el_set(t->editor, EL_HIST, history, t->history);
  // The wide form keeps the names and help texts as given; the narrow form
  // copies them and el_end never releases the copies.
  el_wset(t->editor, EL_ADDFN, L"obrada-complete",
          L"Complete a file name after a question for a file", complete);
  el_set(t->editor, EL_BIND, "^I", "obrada-complete", nullptr);
  el_wset(t->editor, EL_ADDFN, L"obrada-end-or-delete",
          L"End of input on an empty line, else delete the character under the cursor",
          end_or_delete);
  el_set(t->editor, EL_BIND, "^D", "obrada-end-or-delete", nullptr);
  return true;
}

bool open_streams(TERMINAL* t) {
  // read, write, seek, close
  const cookie_io_functions_t reading{read_input, nullptr, nullptr, nullptr};
  const cookie_io_functions_t writing{nullptr, write_output, nullptr, close_output};
  t->input = fopencookie(t, "r", reading);
  t->output = fopencookie(t, "w", writing);
  if (!t->input || !t->output) return false;
  // Unbuffered input, so that the line typed last holds every byte the
  // dialogue has not read; output by lines, as a terminal's is.
  setvbuf(t->input, nullptr, _IONBF, 0);
  setvbuf(t->output, nullptr, _IOLBF, BUFSIZ);
  return true;
}

}  // namespace

TERMINAL* open_terminal(FILE* in, FILE* out, const PROMPT* prompts, size_t prompt_count) {
  TERMINAL* t = static_cast<TERMINAL*>(calloc(1, sizeof *t));
  if (!t) return nullptr;
  t->screen = out;
  t->prompts = prompts;
  t->prompt_count = prompt_count;
  use_utf8_characters(t);
  if (!start_editor(t, in, out) || !open_streams(t)) {
    close_terminal(t);
    return nullptr;
  }
  return t;
}

FILE* terminal_input(TERMINAL* terminal) {
  return terminal->input;
}

FILE* terminal_output(TERMINAL* terminal) {
  return terminal->output;
}

void close_terminal(TERMINAL* terminal) {
  if (!terminal) return;
  if (terminal->output) fclose(terminal->output);
  if (terminal->input) fclose(terminal->input);
  if (terminal->editor) el_end(terminal->editor);
  if (terminal->history) history_end(terminal->history);
  if (terminal->saved_locale) setlocale(LC_CTYPE, terminal->saved_locale);
  free(terminal->saved_locale);
  free(terminal->line);
  free(terminal);
}
