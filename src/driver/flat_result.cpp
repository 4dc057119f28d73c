#include "flat_result.hpp"

#include <cmath>

#include "filters.hpp"

namespace {

// Whether the filter's gain at distance d is other than 0.
bool keeps(const FILTER_SETTING* f, double d) {
  return gain_at_distance(f->type, d, f->cutoff, f->order) != 0.0;
}

}  // namespace

bool samples_all_equal(const GRID* image) {
  const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  const double first = image->data[0][0];
  for (size_t i = 1; i < n; i++) {
    if (image->data[i][0] != first) return false;
  }
  return true;
}

FLAT_RESULT flat_result(const FILTER_SETTING* filter, int32_t width, int32_t height,
                        bool input_flat) {
  FLAT_RESULT r{};
  r.type = filter->type;
  r.order = filter->order;
  r.width = width;
  r.height = height;
  // The frame of filters.cpp: the middle at the integer halves.
  const int32_t hx = width / 2;
  const int32_t hy = height / 2;
  // The zero frequency, (0, 0), is farthest from the middle. On an odd
  // side the last row or column lies as far (w - 1 - hx == hx), and it is
  // another frequency; on even sides the next farthest are one step in.
  r.farthest = distance_from_middle(hx, hy, width, height);
  if (width == 1 && height == 1) {
    r.next = -1;
  } else if ((width % 2 == 1 && width > 1) || (height % 2 == 1 && height > 1)) {
    r.next = r.farthest;
  } else {
    r.next = -1;
    if (hx > 0) r.next = distance_from_middle(hx - 1, hy, width, height);
    if (hy > 0) r.next = std::fmax(r.next, distance_from_middle(hx, hy - 1, width, height));
  }
  // The largest cutoff, in ten-thousandths, at which Butterworth still
  // passes half of the frequencies at `next`: checked at the cutoff as the
  // dialogue reads it, in single precision, whose square may round up.
  if (filter->type == BUTTERWORTH_LOW_PASS && filter->order > 0 && r.next >= 0) {
    int32_t k = static_cast<int32_t>(std::floor(r.next * 10000.0));
    while (k > 0 && gain_at_distance(BUTTERWORTH_LOW_PASS, r.next, static_cast<float>(k / 10000.0),
                                     filter->order) < 0.5) {
      k--;
    }
    r.half_kept_e4 = k;
  }
  // The distances run from 0, at the middle (hx, hy), which is not the
  // zero frequency unless the image is 1 x 1, to `farthest`; those of the
  // other coefficients from 0 to `next`.
  const bool anything = keeps(filter, 0.0) || keeps(filter, r.farthest);
  const bool more_than_mean = r.next >= 0 && (keeps(filter, 0.0) || keeps(filter, r.next));
  if (input_flat) {
    r.cause = FLAT_INPUT;
  } else if (!anything) {
    r.cause = FLAT_ALL_REMOVED;
  } else if (!more_than_mean) {
    r.cause = FLAT_MEAN_ONLY;
  } else {
    r.cause = FLAT_ROUND_OFF;
  }
  return r;
}
