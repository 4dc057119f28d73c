#include "filter_effect.hpp"

#include <cfloat>
#include <cmath>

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
                            double before, double after, double round_off) {
  FILTER_EFFECT r{};
  r.kind = EFFECT_WORTH_NO_WORD;
  r.filter = flat_result(filter, width, height, false);
  if (!(before > 0) || r.filter.next < 0) return r;
  // How far round-off may have moved the fraction: the spectrum's error,
  // at most round_off as a norm over all its coefficients (the gains are at
  // most 1), moves sqrt(after) by at most round_off; the sums over the
  // samples and the coefficients add some count ulps. Taken kRoundOffUnits
  // times, as the stretch takes its bound.
  const double count = static_cast<double>(width) * static_cast<double>(height);
  const double tolerance =
      kRoundOffUnits * ((2.0 * std::sqrt(after) * round_off + round_off * round_off) / before +
                        4.0 * count * DBL_EPSILON);
  // Where round-off could move it by a tenth of a percent, the line's
  // figure would be round-off's.
  if (!(tolerance < 1e-3)) return r;
  const double kept = after >= before ? 1.0 : after / before;
  // A fraction that round-off alone left just below a step of the line
  // counts at the step, as exact arithmetic gives it: a filter that keeps
  // everything kept 100,0 %, on every machine.
  const double kept_up = std::fmin(1.0, kept + tolerance);
  const double removed_up = std::fmin(1.0, 1.0 - kept + tolerance);
  const bool butterworth = filter->type == BUTTERWORTH_LOW_PASS;
  const bool low = filter->type == IDEAL_LOW_PASS || (butterworth && filter->order > 0);
  const bool high = filter->type == IDEAL_HIGH_PASS || (butterworth && filter->order < 0);
  if (butterworth && filter->order == 0) {
    // Every gain is 1/2: the stretch gives the picture back unchanged.
    r.kept = 1.0;
    r.kind = EFFECT_KEPT_NEARLY_ALL;
  } else if ((low || high) && kept_up >= kNearlyAll) {
    r.kept = kept_up;
    r.kind = EFFECT_KEPT_NEARLY_ALL;
  } else if (high && removed_up >= kNearlyAll) {
    r.kept = 1.0 - removed_up;
    r.kind = EFFECT_REMOVED_NEARLY_ALL;
  }
  return r;
}
