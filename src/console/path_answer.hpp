// What a path answer may have been meant to say when the dialogue takes it
// otherwise: a path answer is one word, taken as it is typed, so a name with
// a blank arrives cut at the blank, quotes and backslashes stay in it, and a
// leading "~" is not the home folder. These functions look at the files the
// answer may have meant, for the lines that say so (path_messages.hpp) and
// for Tab, which expands "~" at a terminal.
#ifndef OBRADA_PATH_ANSWER_HPP
#define OBRADA_PATH_ANSWER_HPP

#include <limits.h>

#include <cstddef>

#include "answers.hpp"

// How many bytes from the start of the n at `s` can be typed as part of a
// path answer and shown as they are: up to the first white space, which
// would end the answer, or the first character shown as '?'.
size_t answerable_prefix(const char* s, size_t n);

// The white space of answers, quotes and the backslash become '_': a name
// the dialogue takes as one word, for a link to a file whose name it cannot
// take. Changes the NUL-terminated `name` in place.
void blanks_to_underscores(char* name);

enum HOME_EXPANSION {
  HOME_NONE,          // the path does not begin with "~/" or "~user/"
  HOME_EXPANDED,      // `path` holds it with the home folder in front
  HOME_UNKNOWN_USER,  // "~user/": the system has no such user
  HOME_UNKNOWN,       // "~/": no HOME and no entry in the user database
  HOME_TOO_LONG,      // the expanded path would not fit in PATH_MAX bytes
};

struct HOME_PATH {
  HOME_EXPANSION result;
  size_t prefix_length;  // the bytes of "~" or "~user" before the "/"
  char path[PATH_MAX];   // NUL-terminated; "" unless HOME_EXPANDED
};

// The first n bytes of `path` as a shell would read them when they begin
// with "~/" or "~user/": "~" is HOME (or, when HOME is unset or empty, the
// current user's home folder in the user database) and "~user" that user's
// home folder. Slashes at the end of the home folder are dropped, so that
// "/" stands once before the rest.
HOME_PATH expand_home(const char* path, size_t n);

// What a path answer and the rest of its line may have meant.
struct PATH_LOOK {
  // The answer starts with a quote (' or ") or ends in a backslash: it was
  // written for a shell, which the dialogue is not.
  bool quoted;
  // An existing file (not a folder) that the answer meant: for a quoted
  // answer, `meant` when it exists; otherwise the answer and the first
  // words of the rest of its line, joined by blanks, the fewest words that
  // name a file (with "~" expanded when only that exists). "" when none.
  char found[PATH_MAX];
  // For a quoted answer: the answer and its line read as a shell reads its
  // first word (quotes removed, backslashes taken as escapes). "" when the
  // line ends inside a quote or after a lone backslash, when it is longer
  // than PATH_MAX, and when the answer is not quoted.
  char meant[PATH_MAX];
};

// Looks at the path answer `word` and the rest of its line.
void look_at_path_answer(const char* word, const LINE_REST* rest, PATH_LOOK* look);

// True when the answer was quoted or its words name a file: something is to
// be said about it.
inline bool path_look_says_something(const PATH_LOOK* look) {
  return look->quoted || look->found[0] != '\0';
}

#endif
