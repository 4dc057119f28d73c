/*
 * Keeps a bounded copy of an answer that a prompt refused and builds the Croatian lines that say
 * why. keep_refusal fills the record from the typed word; the two message functions read it
 * afterwards, one for the line said at once, the other to extend the reason given when the input
 * ends. Both quote the answer through add_answer, so a control character in it appears as '?'.
 */
#include "refusals.hpp"

#include <cstring>

#include "filter_choice.hpp"
#include "message_line.hpp"
#include "shown_text.hpp"

namespace {

// What each question takes, as the end of its refusal line.
const char* expected(QUESTION question) {
  switch (question) {
    case ASK_FILTER:
      return kFilterNumbers;
    case ASK_CUTOFF:
      return "upišite graničnu frekvenciju kao broj, npr. 0.5 ili 0,5";
    case ASK_ORDER:
      return "upišite jačinu zamagljenja kao cijeli broj, npr. 1, 2 ili 3";
    case ASK_INPUT_PATH:
    case ASK_OUTPUT_PATH:
    case QUESTION_COUNT:
      break;
  }
  return "upišite odgovor ponovno";
}

// The refused answer in quotes, as add_shown shows it.
void add_answer(TEXT_LINE* line, const REFUSED_ANSWER* r) {
  add_text(line, "„");
  add_shown(line, r->text, r->length);
  add_text(line, r->cut ? "…“" : "“");
}

// Why, as a short phrase for the end-of-input reason.
const char* why_words(REFUSAL why) {
  switch (why) {
    case REFUSED_TOO_LONG:
      return "dulji je od 65536 bajtova";
    case REFUSED_HOLDS_NUL:
      return "sadrži bajt 0";
    case REFUSED_NOT_WHOLE:
      return "nije cijeli broj";
    case REFUSED_OUT_OF_RANGE:
      return "izvan je raspona 32-bitnog cijelog broja";
    case REFUSED_NOT_A_CHOICE:
      return kNotAFilterNumber;
    case REFUSED_NOT_A_NUMBER:
    case REFUSED_NONE:
      break;
  }
  return "nije broj";
}

}  // namespace

void keep_refusal(REFUSED_ANSWER* kept, QUESTION question, REFUSAL why, const WORD* word,
                  const char* comma) {
  kept->question = question;
  kept->why = why;
  size_t n = word->length;
  kept->cut = word->too_long || n > kShownAnswer;
  // char_start reads text[64], which exists because n is above 64 here. A three-byte character
  // that starts at byte 63 is dropped whole, and n becomes 63.
  if (n > kShownAnswer) n = char_start(word->text, kShownAnswer);
  memcpy(kept->text, word->text, n);
  kept->text[n] = '\0';
  kept->length = n;
  // The offset is checked against the shortened n, so a comma past the kept bytes is ignored. An
  // answer typed as 0,5 and read as 0.5 is kept as 0,5.
  if (comma && static_cast<size_t>(comma - word->text) < n) kept->text[comma - word->text] = ',';
}

void add_refusal(TEXT_LINE* line, const REFUSED_ANSWER* r) {
  if (r->why == REFUSED_TOO_LONG) {
    add_text(line, "Odgovor koji počinje s ");
    add_answer(line, r);
    add_format(line, " dulji je od %zu bajtova", kWordLimit);
    return;
  }
  // For a number that is no choice the echo after the line shows the whole
  // part the prompt took.
  add_answer(line, r);
  add_text(line, " ");
  if (r->why != REFUSED_OUT_OF_RANGE) return add_text(line, why_words(r->why));
  // Right after the quoted answer Croatian needs another word order than the phrase in why_words,
  // which stands in brackets.
  add_text(line, "je izvan raspona 32-bitnog cijelog broja");
  if (r->question == ASK_ORDER) add_text(line, " (od -2147483648 do 2147483647)");
}

MESSAGE refused_answer_message(const REFUSED_ANSWER* r) {
  MESSAGE m;
  TEXT_LINE line = message_line(&m);
  add_refusal(&line, r);
  add_format(&line, "; %s%s.", r->question == ASK_FILTER ? "upišite " : "", expected(r->question));
  end_line(&line);
  return m;
}

MESSAGE unanswered_after_refusal_message(const char* prompt, int read_errno,
                                         const REFUSED_ANSWER* refused) {
  MESSAGE m = unanswered_message(prompt, read_errno);
  if (!refused) return m;
  // The line goes on before its closing full stop and line feed.
  size_t n = strlen(m.text);
  while (n > 0 && (m.text[n - 1] == '\n' || m.text[n - 1] == '.')) n--;
  m.text[n] = '\0';
  // Appending goes on in the same buffer from the trimmed length; the room leaves one byte free
  // besides the NUL.
  TEXT_LINE line{m.text, n, sizeof m.text - 2};
  add_text(&line, "; prije toga odbijen je odgovor ");
  add_answer(&line, refused);
  const char* asked = kPrompts[refused->question].text;
  // Compared as text, leading line feed included; the refused question is named only when the
  // input ended at another one.
  const bool same = strcmp(asked, prompt) == 0;
  if (!same) {
    add_text(&line, " na pitanje ");
    add_question(&line, asked);
  }
  add_format(&line, same ? " (%s)." : " (%s), pa su odgovori možda zadani pogrešnim redom.",
             why_words(refused->why));
  end_line(&line);
  return m;
}
