/*
 * Splits a stream into words at white space and converts a word's text to a truncated choice, a
 * float cutoff or an exact integer order. read_word reuses and grows one WORD's buffer, so each
 * word overwrites the last, until free_word releases it.
 */
#include "answers.hpp"

#include <cmath>
#include <cstdlib>

namespace {

bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtof over the whole word; false when anything is left over.
bool whole_float(const char* text, float* value) {
  // strtof would skip leading white space, so it is refused here.
  if (*text == '\0' || is_space(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  const float v = strtof(text, &end);
  if (end == text || *end != '\0') return false;
  *value = v;
  return true;
}

}  // namespace

bool read_word(FILE* in, WORD* word) {
  int c;
  do {
    c = getc(in);
  } while (c != EOF && is_space(c));
  if (c == EOF) return false;
  word->length = 0;
  for (; c != EOF && !is_space(c); c = getc(in)) {
    // Keeps one byte for the terminator: 64 bytes hold 63 characters.
    if (word->length + 1 >= word->capacity) {
      const size_t grown = word->capacity < 64 ? 64 : word->capacity * 2;
      char* text = static_cast<char*>(realloc(word->text, grown));
      if (!text) return false;
      word->text = text;
      word->capacity = grown;
    }
    word->text[word->length++] = static_cast<char>(c);
  }
  word->text[word->length] = '\0';
  return true;
}

void free_word(WORD* word) {
  free(word->text);
  *word = WORD{};
}

int32_t choice_from_word(const char* text) {
  float v = 0;
  if (!whole_float(text, &v) || !std::isfinite(v)) return 0;
  // "2.9" gives 2. The range check is in double because a float cannot hold 2147483647 exactly.
  const double t = std::trunc(static_cast<double>(v));
  if (t < -2147483648.0 || t > 2147483647.0) return 0;
  return static_cast<int32_t>(t);
}

bool cutoff_from_word(const char* text, float* cutoff) {
  float v = 0;
  // Infinity passes, so "inf" and an overflowing "1e99" are both accepted.
  if (!whole_float(text, &v) || std::isnan(v)) return false;
  *cutoff = v;
  return true;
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
    // Checked after each digit, so value stays far inside int64_t however long the word.
    if (value > limit) return false;
  }
  *order = static_cast<int32_t>(negative ? -value : value);
  return true;
}
