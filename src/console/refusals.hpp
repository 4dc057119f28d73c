// The lines for answers the number prompts did not take: one as each is
// refused, and the reason at the end of the input, which names the last
// refused answer, since that is most often where the answers went astray
// (a path typed where the cutoff was asked, say).
#ifndef OBRADA_REFUSALS_HPP
#define OBRADA_REFUSALS_HPP

#include <cstddef>

#include "answers.hpp"
#include "messages.hpp"
#include "prompts.hpp"
#include "shown_text.hpp"

// Answers are shown up to this many bytes, then "…".
constexpr size_t kShownAnswer = 64;

// A refused answer, kept for the end of the input: the question, why, and
// the answer's first bytes as typed.
struct REFUSED_ANSWER {
  QUESTION question;
  REFUSAL why;
  char text[kShownAnswer + 1];  // NUL-terminated
  size_t length;
  bool cut;  // the answer was longer than `text`
};

// Keeps what `word` says of the answer refused at `question` for `why`.
// `comma` is where decimal_comma_to_point put a point in place of the
// comma typed (or null): the answer is kept as it was typed.
void keep_refusal(REFUSED_ANSWER* kept, QUESTION question, REFUSAL why, const WORD* word,
                  const char* comma);

// The answer in „…“ and what was wrong with it, as the line below says it
// („2.5“ nije cijeli broj); obrada-spektar says its option values so too.
void add_refusal(TEXT_LINE* line, const REFUSED_ANSWER* refused);

// The line said as the answer is refused: what was wrong with it and what
// the question takes.
MESSAGE refused_answer_message(const REFUSED_ANSWER* refused);

// unanswered_message for the question `prompt` asks, with the refused
// answer added when there is one (null when none).
MESSAGE unanswered_after_refusal_message(const char* prompt, int read_errno,
                                         const REFUSED_ANSWER* refused);

#endif
