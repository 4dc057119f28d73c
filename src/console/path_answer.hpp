// A path answer is one word, taken as it is typed: a name with a blank
// arrives cut at the blank, quotes and backslashes stay in it, and a leading
// "~" is not the home folder. What the lines that say so (path_messages.hpp)
// and Tab, which expands "~" at a terminal, need to know of an answer.
#ifndef OBRADA_PATH_ANSWER_HPP
#define OBRADA_PATH_ANSWER_HPP

#include <limits.h>

#include <cstddef>

#include "answers.hpp"

// How many bytes from the start of the n at `s` can be typed as part of a
// path answer and shown as they are: up to the first white space, which
// would end the answer, or the first character shown as '?'.
size_t answerable_prefix(const char* s, size_t n);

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

// The answer starts with a quote (' or ") or ends in a backslash: it was
// written for a shell, which the dialogue is not, and the quotes or the
// backslash are part of the name it names.
bool written_for_a_shell(const char* word);

#endif
