// obrada-spektar: the spectrum against the discrete Fourier transform
// computed here from its definition, the gain against the filters' own
// definition, the command line's refusals, and the whole program's streams
// and exit status.
#include "spektar.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "conversion_hints.hpp"
#include "filters.hpp"
#include "flat_result.hpp"
#include "messages.hpp"
#include "pgm.hpp"
#include "spectrum_picture.hpp"
#include "test_util.hpp"
#include "transforms.hpp"
#include "warnings.hpp"

namespace {

struct SpektarRun {
  int status;
  std::string out;
  std::string err;
};

// run_spektar in this process on `args` (the program's name is put first).
SpektarRun run_args(std::vector<std::string> args) {
  args.insert(args.begin(), "obrada-spektar");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  char* out_text = nullptr;
  size_t out_size = 0;
  char* err_text = nullptr;
  size_t err_size = 0;
  FILE* out = open_memstream(&out_text, &out_size);
  FILE* err = open_memstream(&err_text, &err_size);
  SpektarRun r;
  r.status = run_spektar(static_cast<int>(args.size()), argv.data(), out, err);
  fclose(out);
  fclose(err);
  r.out.assign(out_text, out_size);
  r.err.assign(err_text, err_size);
  free(out_text);
  free(err_text);
  return r;
}

// Levels that make every coefficient differ: a fixed pseudo-random image.
std::vector<int> test_levels(int w, int h, unsigned seed) {
  std::vector<int> v(static_cast<size_t>(w) * h);
  unsigned s = seed;
  for (int& x : v) {
    s = s * 1103515245u + 12345u;
    x = static_cast<int>(s >> 16) % 256;
  }
  return v;
}

// The unnormalised forward DFT from its definition, in long double:
// F(u, v) = sum over x, y of f(x, y) e^(-2 pi i (u x / w + v y / h)).
std::vector<std::vector<long double>> dft(int w, int h, const std::vector<int>& f) {
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<std::vector<long double>> F(static_cast<size_t>(w) * h,
                                          std::vector<long double>(2, 0.0L));
  for (int v = 0; v < h; v++) {
    for (int u = 0; u < w; u++) {
      long double re = 0, im = 0;
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
          // The phase reduced to a fraction of a turn first, exactly.
          const long long turns =
              (static_cast<long long>(u) * x * h + static_cast<long long>(v) * y * w) %
              (static_cast<long long>(w) * h);
          const long double a = -2 * pi * turns / (static_cast<long double>(w) * h);
          re += f[static_cast<size_t>(y) * w + x] * cosl(a);
          im += f[static_cast<size_t>(y) * w + x] * sinl(a);
        }
      }
      F[static_cast<size_t>(v) * w + u] = {re, im};
    }
  }
  return F;
}

// Where coefficient (x, y) stands in the picture: fftshift moves it by
// (w / 2, h / 2), rounded down.
size_t placed(int x, int y, int w, int h, bool centred) {
  const int px = centred ? (x + w / 2) % w : x;
  const int py = centred ? (y + h / 2) % h : y;
  return static_cast<size_t>(py) * w + px;
}

// The writer's stretch of reference values, unrounded: 255 (v - lo) /
// (hi - lo), or -1 everywhere for a flat picture (all level 0).
std::vector<long double> stretched(const std::vector<long double>& values) {
  long double lo = values[0], hi = values[0];
  for (long double v : values) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  std::vector<long double> s(values.size(), -1.0L);
  if (range_is_round_off(static_cast<double>(lo), static_cast<double>(hi), values.size(), 0.0)) {
    return s;
  }
  for (size_t i = 0; i < values.size(); i++) s[i] = 255.0L * (values[i] - lo) / (hi - lo);
  return s;
}

// The file's levels against the reference's: equal wherever the
// reference's level is not within 1e-6 of a step between two levels (where
// the transforms' round-off decides which), and one apart at most there.
// Returns how many were compared for equality.
size_t expect_levels(const std::vector<int>& got, const std::vector<long double>& want,
                     const std::string& what) {
  size_t exact = 0;
  EXPECT_EQ(got.size(), want.size()) << what;
  if (got.size() != want.size()) return 0;
  for (size_t i = 0; i < got.size(); i++) {
    if (want[i] < 0) {
      EXPECT_EQ(got[i], 0) << what << " at " << i << " (a flat picture)";
      exact++;
      continue;
    }
    const long double level = floorl(want[i]);
    const long double step = want[i] - level;
    if (step > 1e-6L && step < 1 - 1e-6L) {
      EXPECT_EQ(got[i], static_cast<int>(level)) << what << " at " << i;
      exact++;
    } else {
      EXPECT_LE(std::abs(got[i] - static_cast<int>(level + 0.5L)), 1) << what << " at " << i;
    }
  }
  return exact;
}

struct Size {
  int w, h;
};

const Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {1, 8}, {8, 1}, {4, 4},
                       {5, 3}, {6, 4}, {8, 5}, {9, 9}, {16, 6}};

// The reference picture of an image: the spectrum, optionally times the
// gains of filter_by_definition, as log(1 + |F|), placed and stretched.
std::vector<long double> reference(int w, int h, const std::vector<int>& levels, bool centred,
                                   const FILTER_TYPE* type = nullptr, float cutoff = 0,
                                   int order = 0) {
  const auto F = dft(w, h, levels);
  std::vector<double> gain(F.size(), 1.0);
  if (type) {
    GRID size{w, h, nullptr};
    std::vector<double> ones(2 * F.size(), 0.0);
    for (size_t i = 0; i < F.size(); i++) ones[2 * i] = 1.0;
    filter_by_definition(reinterpret_cast<fftw_complex*>(ones.data()), &size, *type, cutoff, order);
    for (size_t i = 0; i < F.size(); i++) gain[i] = ones[2 * i];
  }
  std::vector<long double> values(F.size());
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const long double m = sqrtl(F[i][0] * F[i][0] + F[i][1] * F[i][1]) * gain[i];
      values[placed(x, y, w, h, centred)] = log1pl(m);
    }
  }
  return stretched(values);
}

// The line obrada gives for a flat result of this filter at this size.
std::string obrada_flat_line(FILTER_TYPE type, float cutoff, int order, int w, int h,
                             bool input_flat) {
  const FILTER_SETTING filter{type, cutoff, order};
  const FLAT_RESULT flat = flat_result(&filter, w, h, input_flat);
  return flat_result_message(&flat).text;
}

const std::string kEvenSpectrum =
    "Upozorenje: spektar nema kontrasta jer je |F| jednak na svim frekvencijama (kao u spektru "
    "jednog impulsa), pa su sve razine snimljene slike 0.\n";

// ---------------------------------------------------------------------------
// The spectrum

TEST(SpektarSpectrum, MatchesTheDefinitionInBothFrames) {
  ScratchDir dir;
  size_t exact = 0;
  size_t total = 0;
  for (const Size& s : kSizes) {
    const std::vector<int> levels = test_levels(s.w, s.h, 7u * s.w + s.h);
    write_file(dir.path("in.pgm"), pgm_text(s.w, s.h, levels));
    for (bool centred : {true, false}) {
      std::vector<std::string> args = {dir.path("in.pgm"), dir.path("out.pgm")};
      if (!centred) args.insert(args.begin(), "--necentrirano");
      const SpektarRun r = run_args(args);
      const std::string what = std::to_string(s.w) + " x " + std::to_string(s.h) +
                               (centred ? ", centred" : ", unshifted");
      ASSERT_EQ(r.status, 0) << what << ": " << r.err;
      EXPECT_EQ(r.out, "");
      // A 1 x 1 image's spectrum, one coefficient, has no contrast.
      EXPECT_EQ(r.err, s.w * s.h == 1 ? obrada_flat_line(IDEAL_LOW_PASS, 0, 0, 1, 1, true) : "");
      int w = 0, h = 0;
      const std::vector<int> got = levels_of(dir.path("out.pgm"), &w, &h);
      EXPECT_EQ(w, s.w);
      EXPECT_EQ(h, s.h);
      exact += expect_levels(got, reference(s.w, s.h, levels, centred), what);
      total += got.size();
    }
  }
  // Nearly every level is away from a step (the rest are mostly the
  // smallest and the largest value, which the stretch puts exactly on 0
  // and 255): the comparison is bit for bit there.
  EXPECT_GT(exact, total * 9 / 10) << exact << " of " << total;
}

// The zero frequency (the sum of all samples, by far the largest
// coefficient here) is level 255 and stands at (w / 2, h / 2).
TEST(SpektarSpectrum, ZeroFrequencyAtTheIntegerHalf) {
  ScratchDir dir;
  for (const Size& s : kSizes) {
    if (s.w * s.h == 1) continue;
    // A bright image with little variation: the mean dominates.
    std::vector<int> levels = test_levels(s.w, s.h, 3);
    for (int& v : levels) v = 200 + v % 8;
    write_file(dir.path("in.pgm"), pgm_text(s.w, s.h, levels));
    ASSERT_EQ(run_args({dir.path("in.pgm"), dir.path("out.pgm")}).status, 0);
    const std::vector<int> got = levels_of(dir.path("out.pgm"));
    const size_t centre = static_cast<size_t>(s.h / 2) * s.w + s.w / 2;
    EXPECT_EQ(got[centre], 255) << s.w << " x " << s.h;
    ASSERT_EQ(run_args({"--necentrirano", dir.path("in.pgm"), dir.path("out.pgm")}).status, 0);
    EXPECT_EQ(levels_of(dir.path("out.pgm"))[0], 255) << s.w << " x " << s.h;
  }
}

TEST(SpektarSpectrum, FilteredMatchesTheDefinition) {
  struct Case {
    FILTER_TYPE type;
    const char* filter;
    const char* cutoff;
    float c;
    int order;
  };
  const Case cases[] = {
      {IDEAL_LOW_PASS, "1", "0.3", 0.3f, 0},         {IDEAL_LOW_PASS, "1", "0,6", 0.6f, 0},
      {IDEAL_HIGH_PASS, "2", "0.4", 0.4f, 0},        {BUTTERWORTH_LOW_PASS, "3", "0.5", 0.5f, 2},
      {BUTTERWORTH_LOW_PASS, "3", "0.25", 0.25f, 1},
  };
  ScratchDir dir;
  // 24 x 24 and 20 x 12 have room for Butterworth's gains in the record
  // beside the coefficients; the smaller ones take a table of their own.
  for (const Size& s :
       {Size{6, 4}, Size{5, 3}, Size{8, 8}, Size{1, 9}, Size{7, 7}, Size{24, 24}, Size{20, 12}}) {
    const std::vector<int> levels = test_levels(s.w, s.h, 11u * s.w + s.h);
    write_file(dir.path("in.pgm"), pgm_text(s.w, s.h, levels));
    for (const Case& c : cases) {
      for (bool centred : {true, false}) {
        std::vector<std::string> args = {"--filtar", c.filter, "--granica", c.cutoff};
        if (c.type == BUTTERWORTH_LOW_PASS) {
          args.push_back("--red");
          args.push_back(std::to_string(c.order));
        }
        if (!centred) args.push_back("--necentrirano");
        args.push_back(dir.path("in.pgm"));
        args.push_back(dir.path("out.pgm"));
        const std::string what = std::to_string(s.w) + " x " + std::to_string(s.h) + " filter " +
                                 c.filter + " " + c.cutoff + (centred ? " centred" : "");
        const SpektarRun r = run_args(args);
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        expect_levels(levels_of(dir.path("out.pgm")),
                      reference(s.w, s.h, levels, centred, &c.type, c.c, c.order), what);
      }
    }
  }
}

// No contrast: the writer's rule for a flat result makes the picture black,
// and the line on standard error says why, in obrada's words where a
// filtered image can be flat for the same reason.
TEST(SpektarSpectrum, FlatSpectrumIsBlackAndSaysWhy) {
  ScratchDir dir;
  const std::vector<int> impulse = {0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0};
  struct Case {
    int w, h;
    std::vector<int> levels;
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      // One coefficient; all zero.
      {1, 1, {77}, {}, obrada_flat_line(IDEAL_LOW_PASS, 0, 0, 1, 1, true)},
      {4, 3, std::vector<int>(12, 0), {}, obrada_flat_line(IDEAL_LOW_PASS, 0, 0, 4, 3, true)},
      // An impulse: |F| = 9 everywhere, also through a low-pass that keeps
      // everything.
      {4, 3, impulse, {}, kEvenSpectrum},
      {4, 3, impulse, {"--filtar", "1", "--granica", "-1"}, kEvenSpectrum},
      // Every frequency removed, by each filter.
      {6,
       4,
       test_levels(6, 4, 5),
       {"--filtar", "1", "--granica", "0.75"},
       obrada_flat_line(IDEAL_LOW_PASS, 0.75f, 0, 6, 4, false)},
      {6,
       4,
       test_levels(6, 4, 5),
       {"--filtar", "2", "--granica", "0"},
       obrada_flat_line(IDEAL_HIGH_PASS, 0, 0, 6, 4, false)},
      {6,
       4,
       test_levels(6, 4, 5),
       {"--filtar", "3", "--granica", "0", "--red", "-1"},
       obrada_flat_line(BUTTERWORTH_LOW_PASS, 0, -1, 6, 4, false)},
      // The filter removes every coefficient the image really has (of a
      // flat image, all but the zero frequency), so what is left is the
      // transform's round-off alone, however its logarithms spread.
      {17,
       1,
       std::vector<int>(17, 200),
       {"--filtar", "2", "--granica", "0.3"},
       obrada_flat_line(IDEAL_HIGH_PASS, 0.3f, 0, 17, 1, true)},
      {97,
       89,
       std::vector<int>(97 * 89, 77),
       {"--filtar", "2", "--granica", "0.5"},
       obrada_flat_line(IDEAL_HIGH_PASS, 0.5f, 0, 97, 89, true)},
      {641,
       479,
       std::vector<int>(641 * 479, 77),
       {"--filtar", "2", "--granica", "0.5"},
       obrada_flat_line(IDEAL_HIGH_PASS, 0.5f, 0, 641, 479, true)},
      // The one coefficient kept, (1, 1), is exactly 0: each of its three
      // phases sums to 521.
      {3,
       3,
       {127, 144, 162, 156, 174, 191, 185, 203, 221},
       {"--filtar", "2", "--granica", "0.3"},
       obrada_flat_line(IDEAL_HIGH_PASS, 0.3f, 0, 3, 3, false)},
  };
  for (const Case& c : cases) {
    write_file(dir.path("in.pgm"), pgm_text(c.w, c.h, c.levels));
    std::vector<std::string> args = c.options;
    args.push_back(dir.path("in.pgm"));
    args.push_back(dir.path("out.pgm"));
    const SpektarRun r = run_args(args);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(levels_of(dir.path("out.pgm")), std::vector<int>(static_cast<size_t>(c.w) * c.h, 0))
        << c.w << " x " << c.h;
    EXPECT_EQ(r.err, c.err) << c.w << " x " << c.h;
  }
  // A picture with contrast has no such line.
  write_file(dir.path("in.pgm"), pgm_text(6, 4, test_levels(6, 4, 5)));
  EXPECT_EQ(run_args({dir.path("in.pgm"), dir.path("out.pgm")}).err, "");
  // One level of contrast on the same flat image is far above the
  // round-off: it shows, every kept coefficient |F| = 1 (254 or 255, by the
  // round-off of 1), the removed ones, the zero frequency in the middle
  // among them, 0.
  std::vector<int> faint(641 * 479, 77);
  faint[1000] = 78;
  write_file(dir.path("in.pgm"), pgm_text(641, 479, faint));
  ASSERT_EQ(run_args({"--filtar", "2", "--granica", "0.5", dir.path("in.pgm"), dir.path("out.pgm")})
                .status,
            0);
  const std::vector<int> shown = levels_of(dir.path("out.pgm"));
  EXPECT_EQ(shown[static_cast<size_t>(479 / 2) * 641 + 641 / 2], 0);
  EXPECT_GE(shown[0], 254);
}

// ---------------------------------------------------------------------------
// The gain

TEST(SpektarMask, EqualsTheGainsObradaApplies) {
  struct Case {
    FILTER_TYPE type;
    std::vector<std::string> options;
    float cutoff;
    int order;
  };
  const Case cases[] = {
      {IDEAL_LOW_PASS, {"--filtar", "1", "--granica", "0.3"}, 0.3f, 0},
      {IDEAL_LOW_PASS, {"--filtar", "1", "--granica", "0,65"}, 0.65f, 0},
      {IDEAL_LOW_PASS, {"--filtar", "1", "--granica", "0"}, 0.0f, 0},
      {IDEAL_HIGH_PASS, {"--filtar", "2", "--granica", "0.5"}, 0.5f, 0},
      {BUTTERWORTH_LOW_PASS, {"--filtar", "3", "--granica", "0.5", "--red", "1"}, 0.5f, 1},
      {BUTTERWORTH_LOW_PASS, {"--filtar", "3", "--granica", "0.5", "--red", "3"}, 0.5f, 3},
      {BUTTERWORTH_LOW_PASS, {"--filtar", "3", "--granica", "0.2", "--red", "2"}, 0.2f, 2},
      {BUTTERWORTH_LOW_PASS, {"--filtar", "3", "--granica", "0.4", "--red", "0"}, 0.4f, 0},
      {BUTTERWORTH_LOW_PASS, {"--filtar", "3", "--granica", "0.4", "--red", "-2"}, 0.4f, -2},
  };
  ScratchDir dir;
  // Square sizes too: Butterworth of order 2 and more takes its mirror
  // there.
  for (const Size& s : {Size{1, 1}, Size{1, 6}, Size{5, 1}, Size{6, 4}, Size{7, 5}, Size{96, 64},
                        Size{64, 64}, Size{65, 65}}) {
    write_file(dir.path("in.pgm"), pgm_text(s.w, s.h, test_levels(s.w, s.h, 1)));
    for (const Case& c : cases) {
      GRID size{s.w, s.h, nullptr};
      const size_t n = static_cast<size_t>(s.w) * s.h;
      std::vector<double> ones(2 * n, 0.0);
      for (size_t i = 0; i < n; i++) ones[2 * i] = 1.0;
      filter_by_definition(reinterpret_cast<fftw_complex*>(ones.data()), &size, c.type, c.cutoff,
                           c.order);
      for (bool centred : {true, false}) {
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--maska");
        if (!centred) args.push_back("--necentrirano");
        args.push_back(dir.path("in.pgm"));
        args.push_back(dir.path("out.pgm"));
        const SpektarRun r = run_args(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The writer's rounding of 255 g, g the definition's own bits.
        std::vector<int> want(n);
        for (int y = 0; y < s.h; y++) {
          for (int x = 0; x < s.w; x++) {
            const double v = 255.0 * ones[2 * (static_cast<size_t>(y) * s.w + x)];
            want[placed(x, y, s.w, s.h, centred)] =
                std::isfinite(v) && v > 0 ? static_cast<int>(std::fmin(v + 0.5, 255.0)) : 0;
          }
        }
        EXPECT_EQ(levels_of(dir.path("out.pgm")), want)
            << s.w << " x " << s.h << " " << c.options[1] << " " << c.options[3]
            << (centred ? " centred" : " unshifted");
      }
    }
  }
}

// The gains the spectrum is filtered with are gain_at_distance's, bit for
// bit, at every distance of the sizes benchmarked and at random ones, and
// Butterworth's power of order 2 is the C library's pow wherever it skips
// the call: at random ratios over a wide range of exponents, at squares
// just either side of a midway between two doubles, and at the ends of its
// range.
TEST(SpektarGains, TheDefinitionsBits) {
  const float cutoffs[] = {0.3f, 0.05f, 0.5f, 1.0f, 0.0f};
  const int orders[] = {2, 1, 3, 0, -2};
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const float c : cutoffs) {
    for (const int order : orders) {
      const SPECTRUM_FILTER f{BUTTERWORTH_LOW_PASS, c, order};
      size_t differ = 0, checked = 0;
      for (const Size& s : {Size{3000, 2000}, Size{2003, 1999}, Size{7, 5}}) {
        for (int ay = 0; ay <= s.h / 2 + 1; ay += order == 2 && c == 0.3f ? 1 : 7) {
          for (int ax = 0; ax <= s.w / 2 + 1; ax++) {
            const double d = distance_from_middle(ax, ay, s.w, s.h);
            const double want = gain_at_distance(BUTTERWORTH_LOW_PASS, d, c, order);
            const double got = spectrum_gain(&f, d);
            differ += memcmp(&want, &got, sizeof want) != 0;
            checked++;
          }
        }
      }
      EXPECT_EQ(differ, 0u) << "of " << checked << ", cutoff " << c << ", order " << order;
    }
  }
  volatile int two = 2;  // so that pow is called, not folded into a product
  size_t differ = 0;
  for (int i = 0; i < 3000000; i++) {
    double r;
    const uint64_t bits = (next() & 0x000fffffffffffffull) |
                          static_cast<uint64_t>(1023 - 470 + static_cast<int>(next() % 940)) << 52;
    memcpy(&r, &bits, sizeof r);
    const double want = std::pow(r, static_cast<double>(two));
    const double got = power_of_ratio(r, 2);
    differ += memcmp(&want, &got, sizeof want) != 0;
  }
  EXPECT_EQ(differ, 0u) << "random ratios";
  // Squares near a midway: (1 + k 2^-26)^2 = 1 + k 2^-25 + k^2 2^-52 lies
  // half an ulp from a double where k^2 is odd.
  differ = 0;
  for (int k = 1; k < 200000; k++) {
    for (const double r : {1.0 + k * 0x1p-26, std::nextafter(1.0 + k * 0x1p-26, 2.0),
                           std::nextafter(1.0 + k * 0x1p-26, 0.0), 3.0 + k * 0x1p-25}) {
      const double want = std::pow(r, static_cast<double>(two));
      const double got = power_of_ratio(r, 2);
      differ += memcmp(&want, &got, sizeof want) != 0;
    }
  }
  EXPECT_EQ(differ, 0u) << "squares near a midway";
  for (const double r :
       {0.0, 0x1p-450, std::nextafter(0x1p-450, 0.0), 0x1p450, std::nextafter(0x1p450, 1e300), 1.0,
        2.0, 0.5, 1e-300, 1e300, 5e-324, HUGE_VAL}) {
    const double want = std::pow(r, static_cast<double>(two));
    const double got = power_of_ratio(r, 2);
    EXPECT_EQ(memcmp(&want, &got, sizeof want), 0) << r;
  }
}

// A gain of 1 everywhere is 255 everywhere, not the black of a flat
// stretched picture; 0 everywhere is black.
TEST(SpektarMask, AllKeptIsWhiteAllRemovedIsBlack) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(6, 4, test_levels(6, 4, 2)));
  ASSERT_EQ(run_args({"--maska", "--filtar", "1", "--granica", "-1", dir.path("in.pgm"),
                      dir.path("out.pgm")})
                .status,
            0);
  EXPECT_EQ(levels_of(dir.path("out.pgm")), std::vector<int>(24, 255));
  const SpektarRun r = run_args(
      {"--maska", "--filtar", "2", "--granica", "0", dir.path("in.pgm"), dir.path("out.pgm")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(levels_of(dir.path("out.pgm")), std::vector<int>(24, 0));
  // Black because the filter removes everything, which obrada explains so.
  EXPECT_EQ(r.err, obrada_flat_line(IDEAL_HIGH_PASS, 0, 0, 6, 4, false));
}

// ---------------------------------------------------------------------------
// The command line

TEST(SpektarOptions, WrongOnesRefusedWithReason) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), kSmallPgm);
  const std::string in = dir.path("in.pgm");
  const std::string out = dir.path("out.pgm");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "nedostaju imena ulazne i izlazne slike"},
      {{in}, "nedostaje ime izlazne slike"},
      {{in, out, "treći"}, "suvišan argument „treći“"},
      {{"--foo", in, out}, "nepoznata opcija „--foo“"},
      {{"--foo=1", in, out}, "nepoznata opcija „--foo=1“"},
      {{"-x", in, out}, "nepoznata opcija „-x“"},
      {{"--maska=da", "--filtar", "1", "--granica", "1", in, out},
       "opcija „--maska“ ne prima vrijednost"},
      {{"--necentrirano=1", in, out}, "opcija „--necentrirano“ ne prima vrijednost"},
      {{in, out, "--granica"}, "opciji „--granica“ nedostaje vrijednost"},
      {{in, out, "--filtar"}, "opciji „--filtar“ nedostaje vrijednost"},
      {{"--filtar", "0", "--granica", "1", in, out}, "vrsta filtra mora biti 1, 2 ili 3, a ne „0“"},
      {{"--filtar", "4", "--granica", "1", in, out}, "vrsta filtra mora biti 1, 2 ili 3, a ne „4“"},
      {{"--filtar", "1.5", "--granica", "1", in, out},
       "vrsta filtra mora biti 1, 2 ili 3, a ne „1.5“"},
      {{"--filtar=", "--granica", "1", in, out}, "vrsta filtra mora biti 1, 2 ili 3, a ne „“"},
      {{"--filtar", "1", "--granica", "pola", in, out}, "granična frekvencija „pola“ nije broj"},
      {{"--filtar", "1", "--granica", "0,5,5", in, out}, "granična frekvencija „0,5,5“ nije broj"},
      {{"--filtar", "1", "--granica", "nan", in, out}, "granična frekvencija „nan“ nije broj"},
      {{"--filtar", "3", "--granica", "1", "--red", "2.5", in, out},
       "red filtra „2.5“ nije cijeli broj"},
      {{"--filtar", "3", "--granica", "1", "--red", "3000000000", in, out},
       "red filtra „3000000000“ je izvan raspona 32-bitnog cijelog broja (od -2147483648 do "
       "2147483647)"},
      {{"--filtar", "3", "--granica", "1", "--red", "dva", in, out}, "red filtra „dva“ nije broj"},
      {{"--filtar", "1", in, out}, "uz --filtar treba i --granica"},
      {{"--filtar", "3", "--granica", "0.5", in, out}, "uz --filtar 3 treba i --red"},
      {{"--filtar", "1", "--granica", "0.5", "--red", "2", in, out},
       "opcija --red vrijedi samo uz --filtar 3"},
      {{"--granica", "0.5", in, out}, "opcija --granica vrijedi samo uz --filtar"},
      {{"--red", "2", in, out}, "opcija --red vrijedi samo uz --filtar 3"},
      {{"--maska", in, out}, "uz --maska treba i --filtar s --granica"},
      // A control character in a value is shown as '?'.
      {{"--filtar", "\x1b[2J", "--granica", "1", in, out},
       "vrsta filtra mora biti 1, 2 ili 3, a ne „?[2J“"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    const SpektarRun r = run_args(c.args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, std::string("obrada-spektar: ") + c.reason +
                         "\nZa upute pokrenite „obrada-spektar --help“.\n")
        << shown;
    EXPECT_FALSE(file_exists(out)) << shown;
  }
}

// An output that is the input, by its name or another (a link, a hard
// link, another spelling of the path), is refused before anything is
// read or written: the photograph stays as it was.
TEST(SpektarOptions, OutputThatIsTheInputRefused) {
  ScratchDir dir;
  const std::string in = dir.path("rose.pgm");
  write_file(in, kSmallPgm);
  ASSERT_EQ(link(in.c_str(), dir.path("hard.pgm").c_str()), 0);
  ASSERT_EQ(symlink("rose.pgm", dir.path("soft.pgm").c_str()), 0);
  const std::string dotted = dir.dir + "/./rose.pgm";
  for (const std::string& out : {in, dotted, dir.path("hard.pgm"), dir.path("soft.pgm")}) {
    const SpektarRun r = run_args({"--filtar", "1", "--granica", "0.5", in, out});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "obrada-spektar: izlazna slika „" + out + "“ ista je datoteka kao ulazna „" +
                         in +
                         "“, koju bi spektar zamijenio; izaberite drugo ime izlazne slike\n"
                         "Za upute pokrenite „obrada-spektar --help“.\n");
    EXPECT_EQ(read_file(in), kSmallPgm) << out;
  }
  // A copy is another file.
  write_file(dir.path("copy.pgm"), kSmallPgm);
  EXPECT_EQ(run_args({in, dir.path("copy.pgm")}).status, 0);
}

// What getopt_long allows: options after the paths, shortened names,
// "=value", "--" before a path that starts with '-', a decimal comma; each
// gives the same file as the plain form.
TEST(SpektarOptions, EquivalentFormsGiveTheSameFile) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(6, 4, test_levels(6, 4, 9)));
  write_file(dir.path("-in.pgm"), pgm_text(6, 4, test_levels(6, 4, 9)));
  ASSERT_EQ(
      run_args({"--filtar", "1", "--granica", "0.5", dir.path("in.pgm"), dir.path("a.pgm")}).status,
      0);
  const std::string plain = read_file(dir.path("a.pgm"));
  const std::vector<std::vector<std::string>> forms = {
      {dir.path("in.pgm"), "--filtar", "1", dir.path("b.pgm"), "--granica", "0.5"},
      {"--fil", "1", "--gr=0,5", dir.path("in.pgm"), dir.path("b.pgm")},
      {"--filtar=1", "--granica", "0,5", dir.path("in.pgm"), dir.path("b.pgm")},
      {"--filtar", "2", "--filtar", "1", "--granica", ".5", dir.path("in.pgm"), dir.path("b.pgm")},
  };
  for (const auto& args : forms) {
    const SpektarRun r = run_args(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path("b.pgm")), plain);
  }
  // After "--" a word starting with '-' is a path.
  const SpektarRun r =
      run_args({"--filtar", "1", "--granica", "0.5", "--", dir.path("-in.pgm"), dir.path("c.pgm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path("c.pgm")), plain);
}

TEST(SpektarOptions, HelpAndVersionOnStandardOutput) {
  for (const char* help : {"--help", "-h", "--he"}) {
    const SpektarRun r = run_args({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSpektarUsage);
    EXPECT_EQ(r.err, "");
  }
  // --help acts where it stands, even among wrong words after it.
  EXPECT_EQ(run_args({"--help", "--foo"}).status, 0);
  const SpektarRun v = run_args({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "obrada-spektar " OBRADA_VERSION "\n");
  EXPECT_EQ(v.err, "");
}

// ---------------------------------------------------------------------------
// The program as a process

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the built program; standard error into `err`.
std::string run_binary(const std::string& args, int* status, std::string* err,
                       const std::string& redirect = "") {
  ScratchDir dir;
  const std::string out =
      capture(std::string(SPEKTAR_BIN) + " " + args + " 2>" + dir.path("err") + redirect, status);
  *err = read_file(dir.path("err"));
  return out;
}

TEST(SpektarProgram, ReadAndWriteFailuresAsObradaSaysThem) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), kSmallPgm);
  write_file(dir.path("raw.pgm"), "P5\n3 2\n255\nabcdef");
  write_file(dir.path("old.pgm"), "old");
  for (const char* input : {"missing.pgm", "raw.pgm"}) {
    PGM_REPORT report{};
    EXPECT_EQ(read_PGM_with(dir.path(input).c_str(), READ_OPTIONS{}, &report), nullptr);
    int status = 0;
    std::string err;
    const std::string out =
        run_binary(quoted(dir.path(input)) + " " + quoted(dir.path("old.pgm")), &status, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, read_failure_message(dir.path(input).c_str(), &report).text);
    EXPECT_EQ(read_file(dir.path("old.pgm")), "old");
  }
  const std::string target = dir.path("no-folder/out.pgm");
  WRITE_REPORT report{WRITE_OPEN_FAILED, ENOENT};
  int status = 0;
  std::string err;
  run_binary(
      "--maska --filtar 1 --granica 0.5 " + quoted(dir.path("in.pgm")) + " " + quoted(target),
      &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, write_failure_message(target.c_str(), &report).text);
  // Written under a name that promises another format: obrada's warning.
  for (const char* name : {"out.png", "OUT.JPG", "out.webp"}) {
    const std::string path = dir.path(name);
    run_binary(quoted(dir.path("in.pgm")) + " " + quoted(path), &status, &err);
    EXPECT_EQ(status, 0);
    const CONVERTER* converter = converter_for_name(path.c_str());
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(err, other_format_name_message(path.c_str(), converter).text) << name;
  }
}

TEST(SpektarProgram, StatusOfTheProcess) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), kSmallPgm);
  int status = -1;
  std::string err;
  EXPECT_EQ(run_binary("--help", &status, &err), kSpektarUsage);
  EXPECT_EQ(status, 0);
  run_binary("--bad", &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("nepoznata opcija „--bad“"), std::string::npos);
  // Help that cannot be written is no success.
  run_binary("--help", &status, &err, " >/dev/full");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Pisanje na standardni izlaz nije uspjelo"), std::string::npos);
  // A closed standard error cannot make the output file take its place.
  run_binary(quoted(dir.path("in.pgm")) + " " + quoted(dir.path("out.pgm")), &status, &err,
             " 2>&-");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(starts_with(read_file(dir.path("out.pgm")), "P2\n"));
}

// The image fits under the cap, the room FFTW needs for a large prime side
// does not (the spectrum takes none of its own: it is made in the image's
// samples): the reason obrada gives, status 1, no file; the gain needs no
// transform and is written.
TEST(SpektarProgram, SpectrumAllocationFailureReported) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs more address space than the cap leaves";
#else
  REQUIRE_ADDRESS_LIMIT(150000);
  ScratchDir dir;
  const int width = 1;
  const int height = 1000003;  // prime
  write_file(dir.path("big.pgm"), flat_pgm_text(width, height, 7));
  int status = 0;
  const std::string cap = "ulimit -v 150000; ";
  capture(cap + SPEKTAR_BIN + " " + quoted(dir.path("big.pgm")) + " " +
              quoted(dir.path("out.pgm")) + " 2>" + quoted(dir.path("err")),
          &status);
  EXPECT_EQ(status, 1);
  char needed[32];
  format_bytes(static_cast<double>(transforms_needed(width, height, HALF_SPECTRUM)), needed,
               sizeof needed);
  EXPECT_EQ(read_file(dir.path("err")),
            "Nema dovoljno memorije za Fourierovu transformaciju slike 1 × 1000003: treba oko " +
                std::string(needed) + " (slika 15,3 MiB, ostatak za FFTW i pisanje).\n");
  EXPECT_FALSE(file_exists(dir.path("out.pgm")));
  capture(cap + SPEKTAR_BIN + " --maska --filtar 1 --granica 0.1 " + quoted(dir.path("big.pgm")) +
              " " + quoted(dir.path("out.pgm")),
          &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(file_exists(dir.path("out.pgm")));
#endif
}

}  // namespace
