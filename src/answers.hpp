// Answers typed at the dialogue's prompts: one word each, whatever white
// space (line breaks included) stands between them.
#ifndef OBRADA_ANSWERS_HPP
#define OBRADA_ANSWERS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A growable, NUL-terminated word buffer. Zero-initialise it before the first
// read_word; release it with free_word.
struct WORD {
  char* text;
  size_t length;
  size_t capacity;
};

// Skips white space, then reads every byte up to the next white space or the
// end of input, of any length. The white space after the word is consumed.
// Returns false when the input ends (or fails) before a word starts, or
// when memory for the word runs out.
bool read_word(FILE* in, WORD* word);

void free_word(WORD* word);

// False when the word holds a NUL byte, so that its C string would be only
// a part of what was typed.
inline bool whole_text(const WORD* word) {
  for (size_t i = 0; i < word->length; i++) {
    if (word->text[i] == '\0') return false;
  }
  return true;
}

// The filter choice as the "%f" conversion reads it: a single-precision
// number truncated toward zero. A word that is not wholly a number, or a
// number that is not finite or outside the signed 32-bit range, gives 0.
int32_t choice_from_word(const char* text);

// A single-precision number written as the whole word ("%f" syntax,
// infinities included). Returns false for anything else and for NaN.
bool cutoff_from_word(const char* text, float* cutoff);

// An optional sign and decimal digits making up the whole word, in the
// signed 32-bit range. Returns false for anything else.
bool order_from_word(const char* text, int32_t* order);

#endif
