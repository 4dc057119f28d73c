#include "answers.hpp"

#include <errno.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filter_choice.hpp"
#include "white_space.hpp"

namespace {

// strtof over the whole word; false when anything is left over, or for NaN.
bool whole_float(const char* text, float* value) {
  if (*text == '\0' || is_space(*text)) return false;
  char* end = nullptr;
  const float v = strtof(text, &end);
  if (end == text || *end != '\0' || std::isnan(v)) return false;
  *value = v;
  return true;
}

// True when a getc on `in` up to the end of the current line returns at
// once: a byte is buffered, or the descriptor has input, an end of file or
// an error ready. A stream without a descriptor gets its bytes from this
// process, never by waiting on another: a string stream, or the terminal's
// line-editing stream, which yields whole typed lines with their line feed.
bool byte_waiting(FILE* in) {
#ifdef __GLIBC__
  // glibc's read buffer is the public part of its FILE; gnulib's freadahead
  // looks at the same two pointers.
  if (in->_IO_read_ptr < in->_IO_read_end) return true;
#endif
  const int fd = fileno(in);
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// The filter choice as "%f" reads it, truncated toward zero, into *choice;
// why it is no signed 32-bit number otherwise (*choice then 0).
REFUSAL truncated_choice(const char* text, int32_t* choice) {
  *choice = 0;
  float v = 0;
  if (!whole_float(text, &v)) return REFUSED_NOT_A_NUMBER;
  const double t = std::trunc(static_cast<double>(v));
  if (!std::isfinite(v) || t < -2147483648.0 || t > 2147483647.0) return REFUSED_OUT_OF_RANGE;
  *choice = static_cast<int32_t>(t);
  return REFUSED_NONE;
}

// What every number prompt refuses before it reads the text.
REFUSAL text_refusal(const WORD* word) {
  if (word->too_long) return REFUSED_TOO_LONG;
  return whole_text(word) ? REFUSED_NONE : REFUSED_HOLDS_NUL;
}

// A number as "%f" reads it, NaN excluded, with a decimal comma taken as
// a point. Long words are no numbers anyway: no float needs 64 bytes but
// by leading zeros, which the prompts never meet in practice.
bool reads_as_number(const char* text) {
  char copy[64];
  const size_t n = strlen(text);
  float v = 0;
  if (n >= sizeof copy) return whole_float(text, &v);
  memcpy(copy, text, n + 1);
  WORD w{copy, n, false, ' ', 0};
  decimal_comma_to_point(&w);
  return whole_float(copy, &v);
}

}  // namespace

bool new_word(WORD* word) {
  *word = WORD{};
  word->text = static_cast<char*>(malloc(kWordLimit + 1));
  if (!word->text) return false;
  word->text[0] = '\0';
  return true;
}

void free_word(WORD* word) {
  free(word->text);
  *word = WORD{};
}

bool read_word(FILE* in, WORD* word) {
  int c;
  do {
    c = getc_unlocked(in);
  } while (c != EOF && is_space(c));
  word->length = 0;
  word->too_long = false;
  word->read_errno = 0;
  if (c == EOF) {
    word->text[0] = '\0';
    word->ended_by = EOF;
    if (ferror(in)) word->read_errno = errno;
    return false;
  }
  for (; c != EOF && !is_space(c); c = getc_unlocked(in)) {
    word->too_long = word->too_long || word->length == kWordLimit;
    if (!word->too_long) word->text[word->length++] = static_cast<char>(c);
  }
  word->text[word->length] = '\0';
  word->ended_by = c;
  // A read that fails inside a word is not the word's end: what came
  // before it may be a cut name or number, so nothing was answered.
  if (c == EOF && ferror(in)) {
    word->read_errno = errno;
    return false;
  }
  return true;
}

void read_rest_of_line(FILE* in, const WORD* word, LINE_REST* rest) {
  rest->length = 0;
  rest->cut = false;
  rest->text[0] = '\0';
  if (word->ended_by == '\n' || word->ended_by == EOF) return;
  const size_t room = sizeof rest->text - 1;
  bool blank = false;
  while (byte_waiting(in)) {
    const int c = getc_unlocked(in);
    if (c == EOF || c == '\n') break;
    if (is_space(c)) {
      blank = rest->length > 0;
      continue;
    }
    if (rest->length + (blank ? 2 : 1) > room) {
      rest->cut = true;
      break;
    }
    if (blank) rest->text[rest->length++] = ' ';
    blank = false;
    rest->text[rest->length++] = static_cast<char>(c);
  }
  rest->text[rest->length] = '\0';
}

char* decimal_comma_to_point(WORD* word) {
  char* comma = nullptr;
  for (size_t i = 0; i < word->length; i++) {
    const char c = word->text[i];
    if (c == '.') return nullptr;
    if (c == ',') {
      if (comma) return nullptr;
      comma = &word->text[i];
    }
  }
  if (comma) *comma = '.';
  return comma;
}

int32_t choice_from_word(const char* text) {
  int32_t choice;
  truncated_choice(text, &choice);
  return choice;
}

bool cutoff_from_word(const char* text, float* cutoff) {
  return whole_float(text, cutoff);
}

bool order_from_word(const char* text, int32_t* order) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (*p == '\0') return false;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (; *p; p++) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) return false;
    value = value * 10 + digit;
    if (value > limit) return false;
  }
  *order = static_cast<int32_t>(negative ? -value : value);
  return true;
}

REFUSAL choice_refusal(const WORD* word) {
  int32_t choice = 0;
  REFUSAL why = text_refusal(word);
  if (why == REFUSED_NONE) why = truncated_choice(word->text, &choice);
  if (why == REFUSED_NONE && !filter_for_choice(choice)) why = REFUSED_NOT_A_CHOICE;
  return why;
}

REFUSAL cutoff_refusal(const WORD* word) {
  const REFUSAL why = text_refusal(word);
  float v = 0;
  return why != REFUSED_NONE || cutoff_from_word(word->text, &v) ? why : REFUSED_NOT_A_NUMBER;
}

REFUSAL order_refusal(const WORD* word) {
  const REFUSAL r = text_refusal(word);
  if (r != REFUSED_NONE) return r;
  int32_t order = 0;
  if (order_from_word(word->text, &order)) return REFUSED_NONE;
  // A sign and digits that order_from_word refused ran past the range.
  const char* p = word->text + (word->text[0] == '+' || word->text[0] == '-');
  if (*p != '\0' && p[strspn(p, "0123456789")] == '\0') return REFUSED_OUT_OF_RANGE;
  return reads_as_number(word->text) ? REFUSED_NOT_WHOLE : REFUSED_NOT_A_NUMBER;
}
