// Measures how far the writer's round-off rule (range_is_round_off) stands
// from what the transforms really give back, on both sides:
//   (a) images whose filtered result has no contrast (flat images, and two
//       patterned ones whose filter leaves only the mean): the range that
//       comes back is pure round-off and must stay under the bound;
//   (b) images holding one level of contrast that survives the filter: the
//       range must stay over it.
// Each range is given in units of round_off_unit(N, N * max|input|), the
// scale the rule multiplies by kRoundOffUnits. The images run through what
// the driver runs: new_GRID and new_spectrum, FFTW_ESTIMATE plans of the
// same shape and direction, the library's filters.
// Usage: roundoff_margin [--quick] [--all] [WIDTHxHEIGHT ...]
//   --quick  sizes up to 640 x 480 only
//   --all    every measured row of (a), not only the worst of each size
//   WxH      these sizes for (a) in place of the standard ones
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "filters.hpp"
#include "pgm.hpp"
#include "transform_round_off.hpp"
#include "transforms.hpp"

namespace {

enum FILTER_KIND { LOW, HIGH, BUTTERWORTH };

struct FILTER {
  FILTER_KIND kind;
  float cutoff;
  int32_t order;
};

std::string filter_name(const FILTER& f) {
  char text[64];
  snprintf(text, sizeof text, "%d %g", f.kind + 1, f.cutoff);
  std::string s = text;
  if (f.kind == BUTTERWORTH) s += " " + std::to_string(f.order);
  return s;
}

void apply(const FILTER& f, fftw_complex* spectrum, const GRID* g) {
  switch (f.kind) {
    case LOW:
      ideal_low_pass(spectrum, g, f.cutoff);
      break;
    case HIGH:
      ideal_high_pass(spectrum, g, f.cutoff);
      break;
    case BUTTERWORTH:
      butterworth_low_pass(spectrum, g, f.cutoff, f.order);
      break;
  }
}

// Filters that keep everything, keep all but one end of the spectrum, keep
// a part, keep only the highest frequency. (Those that remove everything
// give exact zeros and say nothing.)
const FILTER kFilters[] = {
    {LOW, -1.0f, 0},
    {LOW, 0.0f, 0},
    {LOW, 0.3f, 0},
    {LOW, 0.5f, 0},
    {LOW, 0.65f, 0},
    {LOW, 0.7f, 0},
    {HIGH, 0.001f, 0},
    {HIGH, 0.3f, 0},
    {HIGH, 0.5f, 0},
    {HIGH, 0.7f, 0},
    {HIGH, 0.75f, 0},
    {BUTTERWORTH, 0.0f, 1},
    {BUTTERWORTH, 0.1f, 2},
    {BUTTERWORTH, 0.5f, 1},
    {BUTTERWORTH, 0.5f, 3},
    {BUTTERWORTH, 0.65f, 3},
    {BUTTERWORTH, 0.3f, 0},
    {BUTTERWORTH, 0.5f, 1000},
    {BUTTERWORTH, 0.7f, 5000},
    {BUTTERWORTH, 0.6f, -2000},
    {BUTTERWORTH, 1e-20f, 1},
};

// One image with its spectrum and the driver's two plans.
struct BENCH_IMAGE {
  GRID* grid;
  fftw_complex* spectrum;
  fftw_complex* saved;  // the forward transform, for each filter in turn
  fftw_plan forward;
  fftw_plan backward;
  size_t count;
  double growth;  // plan_error_growth of the two plans
};

bool open_image(int32_t w, int32_t h, BENCH_IMAGE* b) {
  b->count = static_cast<size_t>(w) * static_cast<size_t>(h);
  b->grid = new_GRID(w, h);
  b->spectrum = new_spectrum(b->count);
  b->saved = new_spectrum(b->count);
  if (!b->grid || !b->spectrum || !b->saved) return false;
  b->forward = fftw_plan_dft_2d(h, w, b->grid->data, b->spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
  b->backward = fftw_plan_dft_2d(h, w, b->spectrum, b->grid->data, FFTW_BACKWARD, FFTW_ESTIMATE);
  if (!b->forward || !b->backward) return false;
  b->growth = plan_error_growth(b->forward, b->backward, b->count);
  return true;
}

void close_image(BENCH_IMAGE* b) {
  if (b->forward) fftw_destroy_plan(b->forward);
  if (b->backward) fftw_destroy_plan(b->backward);
  free_spectrum(b->spectrum);
  free_spectrum(b->saved);
  free_GRID(b->grid);
}

// What the driver passes the writer: the round-off of the planned
// transforms for the image now in b->grid.
double round_off_of(const BENCH_IMAGE* b) {
  return transform_round_off(b->growth, b->count, sample_sums(b->grid).squares);
}

// What one filter leaves of the image in b->saved.
struct OUTCOME {
  double range;  // of the real parts, as the writer stretches them
  double units;  // range in units of the writer's round-off
  bool flat;     // the writer's verdict
};

OUTCOME filter_once(BENCH_IMAGE* b, const FILTER& f, double round_off) {
  memcpy(b->spectrum, b->saved, b->count * sizeof(fftw_complex));
  apply(f, b->spectrum, b->grid);
  fftw_execute(b->backward);
  double lo = b->grid->data[0][0], hi = lo;
  for (size_t i = 0; i < b->count; i++) {
    lo = std::fmin(lo, b->grid->data[i][0]);
    hi = std::fmax(hi, b->grid->data[i][0]);
  }
  OUTCOME o;
  o.range = hi - lo;
  o.units = o.range / (stretch_bound(lo, hi, b->count, round_off) / kRoundOffUnits);
  o.flat = range_is_round_off(lo, hi, b->count, round_off);
  return o;
}

// Keeps the image's samples in b->saved, transformed; returns their
// round-off as the driver computes it.
double transform_saved(BENCH_IMAGE* b) {
  const double round_off = round_off_of(b);
  fftw_execute(b->forward);
  memcpy(b->saved, b->spectrum, b->count * sizeof(fftw_complex));
  return round_off;
}

struct SIZE {
  int32_t w, h;
};

struct WORST {
  double units = 0;
  std::string what;
  int cases = 0;
  int shown = 0;  // cases the rule would have stretched into a picture
};

void note(WORST* worst, const OUTCOME& o, const std::string& what) {
  worst->cases++;
  if (!o.flat) worst->shown++;
  if (o.units >= worst->units) {
    worst->units = o.units;
    worst->what = what;
  }
}

// (a) for one size: flat images of every value through every filter, and
// two patterned images left flat by their filter.
WORST measure_flat(SIZE s, bool all, WORST* by_filter) {
  WORST worst;
  BENCH_IMAGE b{};
  if (!open_image(s.w, s.h, &b)) {
    fprintf(stderr, "roundoff_margin: no room for %d x %d\n", s.w, s.h);
    close_image(&b);
    worst.units = NAN;
    return worst;
  }
  const double values[] = {1, 255, 65535, 2147483647};
  for (const double v : values) {
    for (size_t i = 0; i < b.count; i++) {
      b.grid->data[i][0] = v;
      b.grid->data[i][1] = 0;
    }
    const double round_off = transform_saved(&b);
    for (size_t k = 0; k < sizeof kFilters / sizeof kFilters[0]; k++) {
      const OUTCOME o = filter_once(&b, kFilters[k], round_off);
      const std::string what = "flat " + std::to_string(static_cast<long long>(v)) + ", `" +
                               filter_name(kFilters[k]) + "`";
      note(&worst, o, what);
      note(&by_filter[k], o,
           std::to_string(s.w) + " x " + std::to_string(s.h) + ", " +
               std::to_string(static_cast<long long>(v)));
      if (all) {
        printf("| %d x %d | %s | %.3g | %.4f |%s\n", s.w, s.h, what.c_str(), o.range, o.units,
               o.flat ? "" : " **shown** |");
      }
    }
  }
  // Rows (or, on an odd height, columns) 0 and 2^31 - 1 in turn: the
  // spectrum holds the zero frequency and (0, h / 2) alone, at d = hx / w
  // (or (w / 2, 0), at hy / h), and a low-pass between that and the zero
  // frequency's distance keeps only the mean. On 4 x p this runs p's prime
  // algorithm on a picture.
  if (s.h % 2 == 0 || s.w % 2 == 0) {
    const bool rows = s.h % 2 == 0;
    for (size_t i = 0; i < b.count; i++) {
      const size_t k = rows ? i / static_cast<size_t>(s.w) : i % static_cast<size_t>(s.w);
      b.grid->data[i][0] = k % 2 ? 2147483647.0 : 0.0;
      b.grid->data[i][1] = 0;
    }
    const double fx = static_cast<double>(s.w / 2) / s.w;
    const double fy = static_cast<double>(s.h / 2) / s.h;
    const double d_stripes = rows ? fx : fy;
    const float cut = static_cast<float>((d_stripes + std::sqrt(fx * fx + fy * fy)) / 2);
    const OUTCOME stripes = filter_once(&b, {LOW, cut, 0}, transform_saved(&b));
    note(&worst, stripes, "stripes, only the mean kept");
    if (all) {
      printf("| %d x %d | stripes, mean only | %.3g | %.4f |\n", s.w, s.h, stripes.range,
             stripes.units);
    }
  }
  // Patterned inputs on even sizes: a checkerboard 0 / 2^31 - 1 through a
  // low-pass at 0, which removes only its highest frequency and leaves the
  // mean; noise of the full 31 bits through a low-pass that keeps only the
  // zero frequency (the one coefficient farther out than the next ones in
  // from the corner).
  if (s.w % 2 == 0 && s.h % 2 == 0) {
    const double top = 2147483647;
    for (size_t i = 0; i < b.count; i++) {
      const size_t x = i % static_cast<size_t>(s.w), y = i / static_cast<size_t>(s.w);
      b.grid->data[i][0] = (x + y) % 2 ? top : 0;
      b.grid->data[i][1] = 0;
    }
    const OUTCOME chk = filter_once(&b, {LOW, 0.0f, 0}, transform_saved(&b));
    note(&worst, chk, "checkerboard 0 / 2^31-1, `1 0`");
    if (all)
      printf("| %d x %d | checkerboard, `1 0` | %.3g | %.4f |\n", s.w, s.h, chk.range, chk.units);

    uint64_t state = 88172645463325252ull;
    for (size_t i = 0; i < b.count; i++) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b.grid->data[i][0] = static_cast<double>(state % 2147483648ull);
      b.grid->data[i][1] = 0;
    }
    const double noise_round_off = transform_saved(&b);
    // d of the zero frequency is sqrt(0.5); the next, of (1, 0) and (0, 1),
    // is a little less.
    const double fx = 0.5 - 1.0 / std::fmin(s.w, s.h);
    const double next = std::sqrt(fx * fx + 0.25);
    const float cut = static_cast<float>((next + std::sqrt(0.5)) / 2);
    const OUTCOME noise = filter_once(&b, {LOW, cut, 0}, noise_round_off);
    note(&worst, noise, "noise, only the mean kept");
    if (all)
      printf("| %d x %d | noise, mean only | %.3g | %.4f |\n", s.w, s.h, noise.range, noise.units);

    // One sample of 2^31 - 1 among zeros, the mean only: the least energy
    // for its largest value, so the round-off it leaves in units of that
    // energy is the model's hardest case.
    for (size_t i = 0; i < b.count; i++) {
      b.grid->data[i][0] = i == b.count / 3 ? top : 0;
      b.grid->data[i][1] = 0;
    }
    const OUTCOME dot = filter_once(&b, {LOW, cut, 0}, transform_saved(&b));
    note(&worst, dot, "one dot, only the mean kept");
    if (all)
      printf("| %d x %d | one dot, mean only | %.3g | %.4f |\n", s.w, s.h, dot.range, dot.units);
  }
  close_image(&b);
  return worst;
}

// (b) one level of contrast.
struct CONTRAST {
  const char* name;
  SIZE size;
  // The first samples; the rest are `rest`.
  std::vector<double> first;
  double rest;
  FILTER filter;
  // With a dot, the sample at the middle is one level below `rest`.
  bool dot;
};

bool measure_contrast(const CONTRAST& c, bool required, double* smallest) {
  BENCH_IMAGE b{};
  if (!open_image(c.size.w, c.size.h, &b)) {
    fprintf(stderr, "roundoff_margin: no room for %d x %d\n", c.size.w, c.size.h);
    close_image(&b);
    return false;
  }
  for (size_t i = 0; i < b.count; i++) {
    b.grid->data[i][0] = i < c.first.size() ? c.first[i] : c.rest;
    b.grid->data[i][1] = 0;
  }
  if (c.dot) b.grid->data[b.count / 2][0] = c.rest - 1;
  const OUTCOME o = filter_once(&b, c.filter, transform_saved(&b));
  printf("| %s | %d x %d | `%s` | %.6g | %.6g | %.3g | %s |\n", c.name, c.size.w, c.size.h,
         filter_name(c.filter).c_str(), o.range, o.units, o.units / kRoundOffUnits,
         o.flat ? "**flat**" : "shown");
  if (required && o.units < *smallest) *smallest = o.units;
  close_image(&b);
  return !required || !o.flat;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, all = false;
  std::vector<SIZE> sizes;
  for (int i = 1; i < argc; i++) {
    SIZE s{};
    char end = 0;
    if (strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (sscanf(argv[i], "%dx%d%c", &s.w, &s.h, &end) == 2 && s.w > 0 && s.h > 0) {
      sizes.push_back(s);
    } else {
      fprintf(stderr, "usage: roundoff_margin [--quick] [--all] [WIDTHxHEIGHT ...]\n");
      return 2;
    }
  }
  // Odd, prime and power-of-two sizes: FFTW takes other algorithms for
  // each (primes through Rader's, with a transform of another size inside).
  // Large primes p with p - 1 of small factors are planned by Rader's
  // algorithm over a transform of p - 1, whose error grows like sqrt(p).
  const SIZE standard[] = {{1, 1},       {1, 1000},    {1000, 1},    {1, 131},     {1, 151},
                           {1, 1009},    {3, 5},       {17, 31},     {64, 64},     {97, 89},
                           {127, 131},   {640, 480},   {999, 1001},  {1021, 1031}, {2039, 2053},
                           {3001, 2999}, {3000, 2000}, {4096, 4096}, {1, 2799361}, {4, 3456001},
                           {1, 12597121}};
  if (sizes.empty()) sizes.assign(std::begin(standard), std::end(standard));
  const size_t nfilters = sizeof kFilters / sizeof kFilters[0];
  std::vector<WORST> by_filter(nfilters);

  printf(
      "kRoundOffUnits = %g; unit = the larger of DBL_EPSILON * (log2 N + sqrt(P)) * "
      "sqrt(N * sum of squares) (P: the largest prime length the plans run) and "
      "DBL_EPSILON * log2 N * max(|hi|, |lo|)\n\n",
      kRoundOffUnits);
  printf("(a) no contrast left: the range in units, worst of each size\n\n");
  if (all) printf("| size | image, answers | range | units |\n|---|---|---|---|\n");
  std::vector<std::pair<SIZE, WORST>> rows;
  WORST overall;
  for (const SIZE s : sizes) {
    if (quick && static_cast<double>(s.w) * s.h > 640.0 * 480.0) continue;
    const WORST w = measure_flat(s, all, by_filter.data());
    rows.push_back({s, w});
    if (!(w.units < overall.units)) overall = w;
    overall.shown += w.shown;
    fflush(stdout);
  }
  if (all) printf("\n");
  printf(
      "| size | worst units | at | of units allowed | cases | shown "
      "|\n|---|---|---|---|---|---|\n");
  for (const auto& r : rows) {
    printf("| %d x %d | %.4f | %s | 1/%.0f | %d | %d |\n", r.first.w, r.first.h, r.second.units,
           r.second.what.c_str(), kRoundOffUnits / r.second.units, r.second.cases, r.second.shown);
  }
  printf(
      "\nworst of each filter over every size and value\n\n| answers | worst units | at |\n"
      "|---|---|---|\n");
  for (size_t k = 0; k < nfilters; k++) {
    printf("| `%s` | %.4f | %s |\n", filter_name(kFilters[k]).c_str(), by_filter[k].units,
           by_filter[k].what.c_str());
  }
  printf("\nworst round-off: %.4f units, %.0f times below the bound (%s); %d shown\n\n",
         overall.units, kRoundOffUnits / overall.units, overall.what.c_str(), overall.shown);

  // One level of contrast at every kind of size: two samples one level
  // apart among zeros, which only the highest frequency keeps (a range of 2
  // whatever the size and the values), and one sample a level off a flat
  // image. All are required; --quick skips those above 640 x 480.
  const double top16 = 65535, top31 = 2147483647;
  const FILTER nyquist = {HIGH, 0.001f, 0};
  // At 4096 the neighbours of the middle lie at d = 1 / 4096: a cutoff of
  // 0.001 would keep them too.
  const FILTER nyquist_4096 = {HIGH, 1e-4f, 0};
  const CONTRAST required[] = {
      {"8-bit, 255 254 then 0", {640, 480}, {255, 254}, 0, nyquist, false},
      {"16-bit, 65535 65534 then 0", {640, 480}, {top16, top16 - 1}, 0, nyquist, false},
      {"31-bit, 2^31-1 2^31-2 then 0", {4, 4}, {top31, top31 - 1}, 0, {HIGH, 0.01f, 0}, false},
      {"31-bit, 2^31-1 2^31-2 then 0", {64, 64}, {top31, top31 - 1}, 0, nyquist, false},
      {"31-bit, 2^31-1 2^31-2 then 0", {640, 480}, {top31, top31 - 1}, 0, nyquist, false},
      {"31-bit, 2^31-1 2^31-2 then 0", {1000, 1000}, {top31, top31 - 1}, 0, nyquist_4096, false},
      {"16-bit, 65535 65534 then 0", {4096, 4096}, {top16, top16 - 1}, 0, nyquist_4096, false},
      {"31-bit, 2^31-1 2^31-2 then 0", {4096, 4096}, {top31, top31 - 1}, 0, nyquist_4096, false},
      {"8-bit, 255 254 then 0", {4096, 4096}, {255, 254}, 0, nyquist_4096, false},
      {"31-bit, flat 2^31-1, one dot 1 below", {4096, 4096}, {}, top31, {LOW, -1.0f, 0}, true},
      {"31-bit, flat 2^31-1, one dot 1 below", {4096, 4096}, {}, top31, {HIGH, 0.5f, 0}, true},
      {"31-bit, flat 2^31-1, one dot 1 below", {2039, 2053}, {}, top31, {HIGH, 0.5f, 0}, true},
      {"16-bit, flat 65535, one dot 1 below", {640, 480}, {}, top16, {BUTTERWORTH, 0.5f, 3}, true},
      {"16-bit, flat 65535, one dot 1 below",
       {999, 1001},
       {},
       top16,
       {BUTTERWORTH, 0.5f, 1000},
       true},
      {"8-bit, flat 100, one dot 1 below", {97, 31}, {}, 100, {HIGH, 0.5f, 0}, true},
      {"8-bit, flat 1, one dot 0", {1, 2799361}, {}, 1, {HIGH, 0.4f, 0}, true},
      {"31-bit, flat 2^31-1, one dot 1 below", {4, 3456001}, {}, top31, {LOW, -1.0f, 0}, true},
  };
  printf(
      "(b) one level of contrast\n\n| image | size | answers | range | units | of units allowed "
      "| rule |\n|---|---|---|---|---|---|---|\n");
  double smallest = INFINITY;
  bool ok = true;
  for (const CONTRAST& c : required) {
    if (quick && static_cast<double>(c.size.w) * c.size.h > 640.0 * 480.0) continue;
    ok = measure_contrast(c, true, &smallest) && ok;
  }
  printf("\nfaintest required contrast: %.0f units, %.0f times above the bound\n", smallest,
         smallest / kRoundOffUnits);
  return ok && overall.shown == 0 ? 0 : 1;
}
