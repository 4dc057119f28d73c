// Answers typed at the dialogue's prompts: one word each, whatever white
// space (line breaks included) stands between them.
#ifndef OBRADA_ANSWERS_HPP
#define OBRADA_ANSWERS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The longest answer kept. A longer word is read to its end and dropped, so
// that memory stays bounded whatever is typed; no path or number is that
// long.
constexpr size_t kWordLimit = size_t{64} << 10;

// The buffer every answer is read into, allocated once so that no answer can
// fail for lack of memory. `text` is NUL-terminated.
struct WORD {
  char* text;      // kWordLimit + 1 bytes
  size_t length;   // bytes kept
  bool too_long;   // the word ran past kWordLimit bytes; the rest was dropped
  int ended_by;    // the white-space byte read after the word, or EOF
  int read_errno;  // when read_word fails on a read error: the system's reason
};

// Allocates the buffer. Returns false when memory runs out (the word is then
// empty and free_word is still allowed).
bool new_word(WORD* word);

void free_word(WORD* word);

// Skips white space, then reads every byte up to the next white space or the
// end of input; the white space after the word is consumed. Returns false
// when the input ends before a word starts, or fails before a word has ended:
// ferror(in) tells a read error from the end, and read_errno then holds the
// reason.
bool read_word(FILE* in, WORD* word);

// False when the word is not all of what was typed: it was cut at
// kWordLimit, or it holds a NUL byte, so that its C string would be only a
// part of it.
inline bool whole_text(const WORD* word) {
  return !word->too_long && memchr(word->text, '\0', word->length) == nullptr;
}

// The words typed after the last answer on the same line, for a warning.
// `text` holds them one blank apart, NUL-terminated; `cut` says that more
// stood there than `text` holds.
struct LINE_REST {
  char text[256];
  size_t length;
  bool cut;
};

// Reads what is left of the current line after `word`, but only as far as
// it is already there: what the stream has buffered, then what the
// descriptor can give at once. It never waits for more input on a
// descriptor; a stream without one (a string, or the terminal's
// line-editing stream, whose lines end in a line feed) is read to the end
// of the line. Empty when the word ended its line or the input.
void read_rest_of_line(FILE* in, const WORD* word, LINE_REST* rest);

// Rewrites a decimal comma as a point for the number prompts, so that "0,5"
// reads as "0.5": when the word holds exactly one ',' and no '.', the comma
// becomes '.'. Without it the word would never be a number, so nothing that
// is accepted otherwise changes meaning. Returns where the comma stood, so
// that a refused answer can be shown as it was typed, or null.
char* decimal_comma_to_point(WORD* word);

// The filter choice as the "%f" conversion reads it: a single-precision
// number truncated toward zero. A word that is not wholly a number, or a
// number that is not finite or outside the signed 32-bit range, gives 0.
int32_t choice_from_word(const char* text);

// A single-precision number written as the whole word ("%f" syntax,
// infinities included). Returns false for anything else and for NaN.
bool cutoff_from_word(const char* text, float* cutoff);

// An optional sign and decimal digits making up the whole word, in the
// signed 32-bit range. Returns false for anything else.
bool order_from_word(const char* text, int32_t* order);

// Why a number prompt did not take an answer, for the line that says so.
enum REFUSAL {
  REFUSED_NONE,
  REFUSED_TOO_LONG,      // longer than kWordLimit bytes
  REFUSED_HOLDS_NUL,     // holds a NUL byte
  REFUSED_NOT_A_NUMBER,  // not wholly a number ("abc", "2x", "nan")
  REFUSED_NOT_WHOLE,     // a number, where only a whole one is taken ("2.5")
  REFUSED_OUT_OF_RANGE,  // outside the signed 32-bit range, or infinite
  REFUSED_NOT_A_CHOICE,  // a number whose whole part names no filter (filter_for_choice)
};

// The three prompts' rules, as choice_from_word, cutoff_from_word and
// order_from_word apply them, on the answer as the prompt reads it (the
// filter choice and the cutoff after decimal_comma_to_point). REFUSED_NONE
// when the answer is taken. For the order, a decimal comma counts as a
// point in telling a fraction from a word that is no number at all.
REFUSAL choice_refusal(const WORD* word);
REFUSAL cutoff_refusal(const WORD* word);
REFUSAL order_refusal(const WORD* word);

#endif
