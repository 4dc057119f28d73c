// Why a filtered image came out with no contrast, from the filter, its
// settings and the image's size alone, and whether the input had any.
#ifndef OBRADA_FLAT_RESULT_HPP
#define OBRADA_FLAT_RESULT_HPP

#include <cstdint>

#include "filter_choice.hpp"
#include "pgm.hpp"
#include "warnings.hpp"

// A filter as the dialogue set it.
struct FILTER_SETTING {
  FILTER_TYPE type;
  float cutoff;
  int32_t order;  // when the filter asks for one
};

// True when every sample's real part equals the first one's. It stops at
// the first that differs, so on any image with contrast it reads a few
// samples.
bool samples_all_equal(const GRID* image);

// The record flat_result_message turns into words, for a result the writer
// wrote flat: the input's own flatness first, then what the filter keeps of
// a width x height spectrum, judged by the gains at the extreme distances
// (every gain is monotonic in the distance), computed as the filters
// compute them.
FLAT_RESULT flat_result(const FILTER_SETTING* filter, int32_t width, int32_t height,
                        bool input_flat);

#endif
