#include "shown_text.hpp"

#include <cstdint>
#include <cstring>

// Paths longer than this are shown as their first and last kShownPath / 2
// bytes around an ellipsis.
constexpr size_t kShownPath = 512;

// What must not reach a terminal as it is: a C0 or C1 control, DEL, a
// bidirectional embedding, override or isolate (they reorder the rest of
// the line), or a byte that does not start valid UTF-8.
size_t shown_char(const char* s, size_t n, size_t i, bool* hide) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  *hide = true;
  if (c < 0x80) {
    *hide = c < 0x20 || c == 0x7F;
    return 1;
  }
  size_t length;
  uint32_t code;
  unsigned char low = 0x80, high = 0xBF;  // bounds for the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  if (n - i < length) return 1;
  for (size_t k = 1; k < length; k++) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 1;
    code = code << 6 | (b & 0x3F);
  }
  *hide = code <= 0x9F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  return length;
}

void add_bytes(TEXT_LINE* line, const char* s, size_t n) {
  if (n > line->room - line->length) n = line->room - line->length;
  memcpy(line->text + line->length, s, n);
  line->length += n;
  line->text[line->length] = '\0';
}

void add_text(TEXT_LINE* line, const char* s) {
  add_bytes(line, s, strlen(s));
}

// A UTF-8 sequence starts at most three bytes before its last byte: a cut
// moves back to a lead byte only that far. A longer run of continuation
// bytes is not UTF-8, and each of its bytes counts as a character of its
// own (shown as '?').
size_t char_start(const char* s, size_t at) {
  for (size_t back = 0; back <= 3 && back <= at; back++) {
    const unsigned char c = static_cast<unsigned char>(s[at - back]);
    if ((c & 0xC0) != 0x80) return c >= 0xC0 || back == 0 ? at - back : at;
  }
  return at;
}

void add_shown(TEXT_LINE* line, const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    bool hide;
    const size_t length = shown_char(s, n, i, &hide);
    add_bytes(line, hide ? "?" : s + i, hide ? 1 : length);
    i += length;
  }
}

size_t shown_prefix(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    bool hide;
    const size_t length = shown_char(s, n, i, &hide);
    if (hide) return i;
    i += length;
  }
  return n;
}

void add_path(TEXT_LINE* line, const char* path) {
  const size_t n = strlen(path);
  add_text(line, "„");
  if (n <= kShownPath) {
    add_shown(line, path, n);
  } else {
    const size_t head = char_start(path, kShownPath / 2);
    const size_t tail = char_start(path, n - kShownPath / 2);
    add_shown(line, path, head);
    add_text(line, "…");
    add_shown(line, path + tail, n - tail);
  }
  add_text(line, "“");
}

size_t text_columns(const char* s, size_t n) {
  size_t columns = 0;
  for (size_t i = 0; i < n; i++) columns += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return columns;
}
