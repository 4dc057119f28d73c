#include "filter_effect.hpp"

double energy_beyond_mean(const fftw_complex* spectrum, size_t count) {
  // Four chains, coefficient i in chain i % 4, as sample_sums does.
  double e[4] = {0, 0, 0, 0};
  size_t i = 1;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; k++) {
      const double re = spectrum[i + k][0];
      const double im = spectrum[i + k][1];
      e[k] += re * re + im * im;
    }
  }
  for (int k = 0; i < count; i++, k++) {
    e[k] += spectrum[i][0] * spectrum[i][0] + spectrum[i][1] * spectrum[i][1];
  }
  return (e[0] + e[1]) + (e[2] + e[3]);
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
