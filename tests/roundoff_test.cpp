// Where the writer draws the line between round-off and contrast, end to
// end: the built program, answers piped in, the file it writes. A flat
// image must come back all 0 through every filter, at sizes where the
// transforms leave real round-off, large primes included; one level of
// contrast in 8, 16 and 31 bits must come back as the picture it is; a
// filter that keeps everything must give the input stretched exactly, round-off
// deciding no level.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filters.hpp"
#include "test_util.hpp"
#include "transform_round_off.hpp"
#include "transforms.hpp"

namespace {

struct Filter {
  int choice;  // 1 low-pass, 2 high-pass, 3 Butterworth
  float cutoff;
  int32_t order;
};

std::string answers_of(const Filter& f) {
  char text[64];
  snprintf(text, sizeof text, "%d %g", f.choice, f.cutoff);
  return f.choice == 3 ? std::string(text) + " " + std::to_string(f.order) : std::string(text);
}

// For flat images: filters that keep everything, all but the mean, a
// part, only the highest frequency, and smooth gains.
const std::vector<Filter> kEveryFilter = {{1, -1.0f, 0}, {1, 0.5f, 0},  {2, 0.001f, 0},
                                          {2, 0.5f, 0},  {2, 0.75f, 0}, {3, 0.0f, 1},
                                          {3, 0.1f, 2},  {3, 0.5f, 3}};

struct RoundOffCase {
  const char* name;
  int width;
  int height;
  int maximum;             // the file's maximum grey value
  std::vector<int> first;  // the first samples; every other one is `rest`
  int rest;
  std::vector<Filter> filters;
  // true: the written levels are 255 where x + y is even, 0 elsewhere (the
  // highest frequency alone); false: all 0.
  bool checkerboard;
  // The transforms leave round-off on this image through at least one of
  // the filters (a flat row without it would not test the rule).
  bool noisy;
};
void PrintTo(const RoundOffCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<int> samples_of(const RoundOffCase& c) {
  std::vector<int> v(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), c.rest);
  for (size_t i = 0; i < c.first.size(); i++) v[i] = c.first[i];
  return v;
}

// The largest range the driver's transforms and the library's filters
// leave on the image, over the row's filters: what the writer judges.
double largest_range(const RoundOffCase& c) {
  const std::vector<int> samples = samples_of(c);
  GRID* g = new_GRID(c.width, c.height);
  fftw_complex* spectrum = new_spectrum(samples.size());
  fftw_plan forward =
      fftw_plan_dft_2d(c.height, c.width, g->data, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan backward =
      fftw_plan_dft_2d(c.height, c.width, spectrum, g->data, FFTW_BACKWARD, FFTW_ESTIMATE);
  double largest = 0;
  for (const Filter& f : c.filters) {
    for (size_t i = 0; i < samples.size(); i++) {
      g->data[i][0] = samples[i];
      g->data[i][1] = 0;
    }
    fftw_execute(forward);
    if (f.choice == 1) ideal_low_pass(spectrum, g, f.cutoff);
    if (f.choice == 2) ideal_high_pass(spectrum, g, f.cutoff);
    if (f.choice == 3) butterworth_low_pass(spectrum, g, f.cutoff, f.order);
    fftw_execute(backward);
    double lo = g->data[0][0], hi = lo;
    for (size_t i = 0; i < samples.size(); i++) {
      lo = std::fmin(lo, g->data[i][0]);
      hi = std::fmax(hi, g->data[i][0]);
    }
    largest = std::fmax(largest, hi - lo);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  free_spectrum(spectrum);
  free_GRID(g);
  return largest;
}

class RoundOff : public ::testing::TestWithParam<RoundOffCase> {};

TEST_P(RoundOff, WrittenLevels) {
  const RoundOffCase& c = GetParam();
  if (c.noisy) {
    ASSERT_GT(largest_range(c), 0.0) << "no round-off to judge";
  }
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(c.width, c.height, samples_of(c), 16, c.maximum));
  std::vector<int> want(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
  if (c.checkerboard) {
    for (size_t i = 0; i < want.size(); i++) {
      want[i] = (i % c.width + i / c.width) % 2 == 0 ? 255 : 0;
    }
  }
  const std::string expected = expected_pgm(c.width, c.height, want);
  for (const Filter& f : c.filters) {
    const RunResult r = run_program(dir.dir, "in.pgm " + answers_of(f) + " out.pgm");
    ASSERT_EQ(r.status, 0) << answers_of(f) << ": " << r.err;
    EXPECT_TRUE(read_file(dir.path("out.pgm")) == expected) << "answers " << answers_of(f);
  }
}

const int k16 = 65535;
const int k31 = 2147483647;

// The contrast rows hold two samples one level apart and zeros: the
// high-pass keeps only the middle coefficient, the two samples' difference
// (1), and the transforms give back exactly +-1, a range of 2 however
// large the image and its values.
INSTANTIATE_TEST_SUITE_P(
    Rows, RoundOff,
    ::testing::Values(
        RoundOffCase{"OneLevel8Bit", 640, 480, 255, {255, 254}, 0, {{2, 0.001f, 0}}, true, false},
        RoundOffCase{
            "OneLevel16Bit", 640, 480, k16, {k16, k16 - 1}, 0, {{2, 0.001f, 0}}, true, false},
        RoundOffCase{"OneLevel31Bit", 4, 4, k31, {k31, k31 - 1}, 0, {{2, 0.01f, 0}}, true, false},
        // A range of 2 from values of 2^31: a thousandth of the largest
        // value's round-off, but far above what the image's energy leaves.
        RoundOffCase{
            "OneLevel31Bit64x64", 64, 64, k31, {k31, k31 - 1}, 0, {{2, 0.001f, 0}}, true, false},
        RoundOffCase{"OneLevel31Bit640x480",
                     640,
                     480,
                     k31,
                     {k31, k31 - 1},
                     0,
                     {{2, 0.001f, 0}},
                     true,
                     false},
        // Prime sizes leave the most round-off; 1 x 151 about the most of
        // all, through the filters that keep everything.
        RoundOffCase{"Flat1x1", 1, 1, k31, {}, k31, kEveryFilter, false, false},
        RoundOffCase{"Flat3x5", 3, 5, k16, {}, k16, kEveryFilter, false, false},
        RoundOffCase{"Flat17x31", 17, 31, 255, {}, 255, kEveryFilter, false, true},
        RoundOffCase{"Flat1x151", 1, 151, 255, {}, 255, kEveryFilter, false, true},
        RoundOffCase{"Flat97x89Of1", 97, 89, 1, {}, 1, kEveryFilter, false, true},
        RoundOffCase{"Flat97x89Of31Bits", 97, 89, k31, {}, k31, kEveryFilter, false, true},
        RoundOffCase{"Flat127x131", 127, 131, k16, {}, k16, kEveryFilter, false, true}),
    [](const ::testing::TestParamInfo<RoundOffCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The input stretched exactly: (k - min) * 255 / (max - min), truncated, in
// integers.
std::vector<int> exact_stretch(const std::vector<long long>& values) {
  long long lo = values[0], hi = values[0];
  for (const long long v : values) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  std::vector<int> levels;
  for (const long long v : values) {
    levels.push_back(hi == lo ? 0 : static_cast<int>((v - lo) * 255 / (hi - lo)));
  }
  return levels;
}

// Filters that keep every coefficient at one gain give every sample back
// as width * height (times the gain) times itself plus round-off, and the
// low-pass at 0 on even sides removes only the highest frequency, whose
// contribution is an integer too: the levels are those of exact
// arithmetic, however the round-off falls, which an 8-bit disc, prime,
// odd and 16-bit images and every kernel of the writer must show.
TEST(RoundOffDecidesNoLevel, KeepEverythingGivesTheExactStretch) {
  struct Image {
    const char* name;
    int width, height, maximum;
  };
  const Image images[] = {{"krug", 96, 64, 255},
                          {"random 97 x 89", 97, 89, 255},
                          {"random 1 x 151", 1, 151, 255},
                          {"random 64 x 48", 64, 48, 65535},
                          {"random 31 x 17", 31, 17, 65535}};
  const char* const keep_all[] = {"1 -1", "2 0.71", "2 0.8", "3 0.3 0", "3 0 1", "3 0 7"};
  const std::string krug = read_file(OBRADA_SAMPLE);
  ScratchDir dir;
  for (const Image& image : images) {
    std::vector<long long> values;
    if (image.width == 96) {
      write_file(dir.path("in.pgm"), krug);
      for (const int v : levels_of(dir.path("in.pgm"))) values.push_back(v);
    } else {
      uint32_t state = 22;
      std::vector<int> samples;
      for (int i = 0; i < image.width * image.height; i++) {
        state = state * 1103515245u + 12345u;
        samples.push_back(static_cast<int>((state >> 8) % (image.maximum + 1u)));
        values.push_back(samples.back());
      }
      write_file(dir.path("in.pgm"),
                 pgm_text(image.width, image.height, samples, 16, image.maximum));
    }
    const std::string kept = expected_pgm(image.width, image.height, exact_stretch(values));
    for (const char* answers : keep_all) {
      const RunResult r = run_program(dir.dir, std::string("in.pgm ") + answers + " out.pgm");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(dir.path("out.pgm")) == kept) << image.name << ", " << answers;
    }
    if (image.width % 2 == 0 && image.height % 2 == 0) {
      // Without the highest frequency: k * N - X * (-1)^(x + y), X the sum
      // of k * (-1)^(x + y).
      long long nyquist = 0;
      for (size_t i = 0; i < values.size(); i++) {
        nyquist += (i % image.width + i / image.width) % 2 ? -values[i] : values[i];
      }
      std::vector<long long> without(values.size());
      for (size_t i = 0; i < values.size(); i++) {
        const long long sign = (i % image.width + i / image.width) % 2 ? -1 : 1;
        without[i] = values[i] * static_cast<long long>(values.size()) - nyquist * sign;
      }
      const RunResult r = run_program(dir.dir, "in.pgm 1 0 out.pgm");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(dir.path("out.pgm")) ==
                  expected_pgm(image.width, image.height, exact_stretch(without)))
          << image.name << ", 1 0";
    }
  }
}

// The solvers FFTW names in a printed plan: the largest length that one of
// its algorithms for prime lengths runs.
TEST(PlanErrorGrowth, PrimeLengthsOfThePrintedPlan) {
  const std::pair<const char*, int64_t> cases[] = {
      {"(dft-rank>=2/1\n  (dft-direct-64-x64 \"n1fv_64_avx\")\n  (dft-direct-64-x64 "
       "\"n1fv_64_avx\"))",
       0},
      {"(dft-rader-151/is=2/os=2\n  (dft-ct-dit/5\n    (dftw-direct-5/8 \"t3fv_5_avx\")", 151},
      {"(dft-vrank>=1-x89/1\n    (dft-rader-97/is=2/os=2 ...)\n  (dft-bluestein-2999/6000 ...)",
       2999},
      {"(dft-generic-13)", 13},
      {"(dft-buffered-1215-x6/6-7 (dft-rader-2799361/is=2/os=2 (dft-rader-17", 2799361},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(prime_algorithm_length(c.first), c.second) << c.first;
}

// FFTW's algorithm for a large prime length errs far more than log2 N
// allows: a flat 1 x 2,799,361 image, transformed, filtered and back as the
// driver does it, leaves a range that a bound of log2 N alone would take for
// contrast; the growth of the plans actually made keeps it round-off.
TEST(PlanErrorGrowth, LargePrimeRoundOffStaysUnderTheBound) {
  const int32_t w = 1, h = 2799361;
  const size_t n = static_cast<size_t>(w) * h;
  GRID* g = new_GRID(w, h);
  fftw_complex* spectrum = new_spectrum(n);
  ASSERT_TRUE(g && spectrum);
  fftw_plan forward = fftw_plan_dft_2d(h, w, g->data, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan backward = fftw_plan_dft_2d(h, w, spectrum, g->data, FFTW_BACKWARD, FFTW_ESTIMATE);
  ASSERT_TRUE(forward && backward);
  const double growth = plan_error_growth(forward, backward, n);
  EXPECT_GT(growth, std::log2(static_cast<double>(n)) + 100) << "no prime algorithm planned";
  for (size_t i = 0; i < n; i++) {
    g->data[i][0] = 200;
    g->data[i][1] = 0;
  }
  const double round_off = transform_round_off(growth, n, sample_sums(g).squares);
  fftw_execute(forward);
  ideal_high_pass(spectrum, g, 0.4999998f);
  fftw_execute(backward);
  double lo = g->data[0][0], hi = lo;
  for (size_t i = 0; i < n; i++) {
    lo = std::fmin(lo, g->data[i][0]);
    hi = std::fmax(hi, g->data[i][0]);
  }
  EXPECT_TRUE(range_is_round_off(lo, hi, n, round_off)) << hi - lo;
  const double log_only = transform_round_off(std::log2(static_cast<double>(n)), n,
                                              200.0 * 200.0 * static_cast<double>(n));
  EXPECT_FALSE(range_is_round_off(lo, hi, n, log_only)) << "the case no longer needs the plan";
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
  free_spectrum(spectrum);
  free_GRID(g);
}

// Flat images of large prime lengths end to end, through the filters the
// old rule let round-off through with: all 0, and the line says the input
// was flat.
TEST(RoundOffDecidesNoLevel, FlatLargePrimesAreFlat) {
  struct Case {
    int width, height, level;
    const char* answers;
  };
  const Case cases[] = {{1, 2799361, 8, "2 0.4999998"}, {4, 3456001, 7, "3 1e-20 1"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.path("in.pgm"), flat_pgm_text(c.width, c.height, c.level));
    const RunResult r = run_program(dir.dir, std::string("in.pgm ") + c.answers + " out.pgm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.path("out.pgm")) ==
                expected_pgm(c.width, c.height,
                             std::vector<int>(static_cast<size_t>(c.width) * c.height, 0)))
        << c.height << ", " << c.answers;
    EXPECT_NE(r.err.find("svi uzorci ulazne slike jednaki"), std::string::npos) << r.err;
  }
}

}  // namespace
