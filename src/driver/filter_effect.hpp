// Whether the filter left the picture almost as it was, measured on the
// spectrum as the gains made it: the energy beyond the mean before and
// after.
#ifndef OBRADA_FILTER_EFFECT_HPP
#define OBRADA_FILTER_EFFECT_HPP

#include <fftw3.h>

#include <cstddef>
#include <cstdint>

#include "flat_result.hpp"
#include "warnings.hpp"

// The energy of a spectrum beyond its zero frequency (index 0): the sum of
// |coefficient|^2 over the others, in a fixed order.
double energy_beyond_mean(const fftw_complex* spectrum, size_t count);

// Nearly all, and nearly none: the fractions of the energy beyond the mean
// from which a filter is said to have kept everything, or nothing.
constexpr double kNearlyAll = 0.99;

// The effect of `filter` on a width x height image whose energy beyond the
// mean was `before` and is `after` the filter. Worth a word: a filter that
// kept at least kNearlyAll of it (a Butterworth of order 0 among them,
// which scales every coefficient alike), and a high-pass (ideal, or
// Butterworth of a negative order) that removed at least kNearlyAll of it.
// Never for an image with no energy beyond the mean, or of 1 x 1, nor
// where round-off could move the fraction by a tenth of a percent.
// `round_off` bounds the error of the spectrum, as a norm over all its
// coefficients (transform_round_off); a fraction within its tolerance below
// a step of the line counts at the step, so that round-off decides neither
// the word nor its figure.
FILTER_EFFECT filter_effect(const FILTER_SETTING* filter, int32_t width, int32_t height,
                            double before, double after, double round_off);

#endif
