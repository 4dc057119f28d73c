// The filters the dialogue offers, and the one place where the number its
// prompt takes becomes a filter: the dialogue, the reasons about a flat
// result and obrada-spektar's --filtar all ask filter_for_choice.
#ifndef OBRADA_FILTER_CHOICE_HPP
#define OBRADA_FILTER_CHOICE_HPP

#include <cstdint>

enum FILTER_TYPE { IDEAL_LOW_PASS, IDEAL_HIGH_PASS, BUTTERWORTH_LOW_PASS };

struct FILTER_KIND {
  FILTER_TYPE type;
  bool asks_order;  // the order is asked for after the cutoff
};

// In the order of the numbers the filter prompt gives them, from 1.
inline constexpr FILTER_KIND kFilterKinds[] = {
    {IDEAL_LOW_PASS, false},
    {IDEAL_HIGH_PASS, false},
    {BUTTERWORTH_LOW_PASS, true},
};

// The filter numbered `choice`, or null for a number the prompt does not
// offer.
inline const FILTER_KIND* filter_for_choice(int64_t choice) {
  constexpr int64_t count = sizeof kFilterKinds / sizeof kFilterKinds[0];
  return choice >= 1 && choice <= count ? &kFilterKinds[choice - 1] : nullptr;
}

// The numbers filter_for_choice takes, as the lines that name them say
// them: "1, 2 or 3", and "is not 1, 2 nor 3".
inline constexpr char kFilterNumbers[] = "1, 2 ili 3";
inline constexpr char kNotAFilterNumber[] = "nije 1, 2 ni 3";

#endif
