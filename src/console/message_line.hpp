// Building a MESSAGE line by line: the few steps every file of lines shares.
#ifndef OBRADA_MESSAGE_LINE_HPP
#define OBRADA_MESSAGE_LINE_HPP

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "messages.hpp"
#include "shown_text.hpp"

// A line in a MESSAGE. One byte is always kept back for the closing line
// feed, so that a line cut short still ends in one.
inline TEXT_LINE message_line(MESSAGE* m) {
  m->text[0] = '\0';
  return TEXT_LINE{m->text, 0, sizeof m->text - 2};
}

__attribute__((format(printf, 2, 3))) inline void add_format(TEXT_LINE* line, const char* format,
                                                             ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) add_bytes(line, buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

inline void end_line(TEXT_LINE* line) {
  line->text[line->length++] = '\n';
  line->text[line->length] = '\0';
}

// The question a prompt asks, in quotes: without its leading line feeds and
// its closing ": ".
inline void add_question(TEXT_LINE* line, const char* prompt) {
  while (*prompt == '\n') prompt++;
  size_t n = strlen(prompt);
  while (n > 0 && (prompt[n - 1] == ' ' || prompt[n - 1] == ':')) n--;
  add_text(line, "„");
  add_bytes(line, prompt, n);
  add_text(line, "“");
}

#endif
