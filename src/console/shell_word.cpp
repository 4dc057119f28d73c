#include "shell_word.hpp"

#include <cstdio>
#include <cstring>

namespace {

// True when the shell takes the word as it stands: not empty, not starting
// a home folder, every character shown as it is, and each ASCII byte one
// the shell never treats as special.
bool bare(const char* name, size_t n) {
  if (n == 0 || name[0] == '~' || !shown_as_is(name, n)) return false;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || strchr("_-./+,:@%=", c) != nullptr;
    if (!plain) return false;
  }
  return true;
}

void add_single_quoted(TEXT_LINE* line, const char* name, size_t n) {
  add_text(line, "'");
  size_t from = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i == n || name[i] == '\'') {
      add_bytes(line, name + from, i - from);
      if (i < n) add_text(line, "'\\''");
      from = i + 1;
    }
  }
}

void add_dollar_quoted(TEXT_LINE* line, const char* name, size_t n) {
  add_text(line, "$'");
  for (size_t i = 0; i < n;) {
    bool hide;
    const size_t length = shown_char(name, n, i, &hide);
    if (hide || name[i] == '\'') {
      // Two hex digits always: bash reads at most two after \x.
      for (size_t k = 0; k < length; k++) {
        char escape[5];
        snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(name[i + k]));
        add_bytes(line, escape, 4);
      }
    } else if (name[i] == '\\') {
      add_text(line, "\\\\");
    } else {
      add_bytes(line, name + i, length);
    }
    i += length;
  }
}

}  // namespace

void add_shell_word(TEXT_LINE* line, const char* name, size_t n, const char* suffix) {
  // No program may take the name for an option: the same file as ./-name.
  if (n > 0 && name[0] == '-') add_text(line, "./");
  const bool quoted = !bare(name, n);
  if (!quoted) {
    add_bytes(line, name, n);
  } else if (shown_as_is(name, n)) {
    add_single_quoted(line, name, n);
  } else {
    add_dollar_quoted(line, name, n);
  }
  add_text(line, suffix);
  if (quoted) add_text(line, "'");
}
