// The dialogue's questions, in the order it asks them: each prompt as it is
// written (a leading line feed ends the line before it; no line feed
// follows, the answer is typed after it) and whether its answer names a
// file. The dialogue writes these texts; at a terminal, Tab completes file
// names after the prompts that ask for one.
#ifndef OBRADA_PROMPTS_HPP
#define OBRADA_PROMPTS_HPP

#include <cstddef>

struct PROMPT {
  const char* text;
  bool names_a_file;
};

enum QUESTION {
  ASK_INPUT_PATH,
  ASK_FILTER,
  ASK_CUTOFF,
  ASK_ORDER,  // Butterworth only
  ASK_OUTPUT_PATH,
  QUESTION_COUNT,
};

inline constexpr PROMPT kPrompts[QUESTION_COUNT] = {
    {"PGM datoteka za učitati: ", true},
    {"\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): ", false},
    {"\nUnesite graničnu frekvenciju: ", false},
    {"\nUnesite jačinu zamagljenja (1-min | 2-avg | 3-max): ", false},
    {"\nIme izlazne PGM datoteka: ", true},
};

#endif
