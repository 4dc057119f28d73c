// The lines about path answers that the dialogue takes otherwise than they
// may have been meant (path_answer.hpp). Each function only builds its line,
// from what it is given; nothing here looks at a file.
#ifndef OBRADA_PATH_MESSAGES_HPP
#define OBRADA_PATH_MESSAGES_HPP

#include "messages.hpp"
#include "path_answer.hpp"

// The path answer `answer` was written for a shell (written_for_a_shell):
// the input path after it did not load (`input`), or a warning before the
// image goes to the output path. Says that a name in an answer cannot hold
// a blank and that quotes and backslashes stay part of it, and what was
// taken.
MESSAGE quoted_answer_message(bool input, const char* answer);

// A path answer that begins with "~/" or "~user/" named nothing as typed:
// "~" is not expanded, and the path it would have been (`home`, from
// expand_home on the answer).
MESSAGE home_not_expanded_message(const char* answer, const HOME_PATH* home);

#endif
