#include "filter_effect.hpp"

double energy_beyond_mean(const fftw_complex* spectrum, size_t count) {
  // The squares of the coefficients' doubles from coefficient 1 on, in
  // order, in eight chains (double j of them in chain j % 8), so that the
  // loop vectorises in any width and gives the same bits.
  const double* a = count > 1 ? &spectrum[1][0] : nullptr;
  const size_t doubles = count > 1 ? 2 * (count - 1) : 0;
  double e[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  size_t j = 0;
  for (; j + 8 <= doubles; j += 8) {
    for (int k = 0; k < 8; k++) e[k] += a[j + k] * a[j + k];
  }
  for (int k = 0; j < doubles; j++, k++) e[k] += a[j] * a[j];
  return ((e[0] + e[1]) + (e[2] + e[3])) + ((e[4] + e[5]) + (e[6] + e[7]));
}

FILTER_EFFECT filter_effect(const FILTER_SETTING* filter, int32_t width, int32_t height,
                            double before, double after) {
  FILTER_EFFECT r{};
  r.kind = EFFECT_WORTH_NO_WORD;
  r.filter = flat_result(filter, width, height, false);
  if (!(before > 0) || r.filter.next < 0) return r;
  r.kept = after >= before ? 1.0 : after / before;
  const bool butterworth = filter->type == BUTTERWORTH_LOW_PASS;
  const bool low = filter->type == IDEAL_LOW_PASS || (butterworth && filter->order > 0);
  const bool high = filter->type == IDEAL_HIGH_PASS || (butterworth && filter->order < 0);
  if (butterworth && filter->order == 0) {
    // Every gain is 1/2: the stretch gives the picture back unchanged.
    r.kept = 1.0;
    r.kind = EFFECT_KEPT_NEARLY_ALL;
  } else if ((low || high) && r.kept >= kNearlyAll) {
    r.kind = EFFECT_KEPT_NEARLY_ALL;
  } else if (high && r.kept <= 1.0 - kNearlyAll) {
    r.kind = EFFECT_REMOVED_NEARLY_ALL;
  }
  return r;
}
