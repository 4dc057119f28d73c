// The lines obrada-spektar adds on standard error once its picture is
// written, in obrada's words where obrada has them: an output name that
// promises another format, and a picture with no contrast, with why.
#ifndef OBRADA_SPEKTAR_PICTURE_WARNINGS_HPP
#define OBRADA_SPEKTAR_PICTURE_WARNINGS_HPP

#include <cstdint>
#include <cstdio>

#include "options.hpp"

// After the picture `o` asked for, of a width x height image, was written.
// `flat`: the writer wrote the stretched spectrum with every level 0.
// `round_off`: it was all 0 because what the filter left of the spectrum
// is no more than the transform's round-off. `input_flat`: every sample of
// the input was the same. The gain (--maska)
// is rounded, not stretched: it is black when the filter removes every
// frequency, which the filter alone tells.
void tell_picture_warnings(const SPEKTAR_OPTIONS* o, int32_t width, int32_t height, bool flat,
                           bool round_off, bool input_flat, FILE* err);

#endif
