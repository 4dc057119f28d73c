// Where the writer draws the line between round-off and contrast, end to
// end: the built program, answers piped in, the file it writes. A flat
// image must come back all 0 through every filter, at sizes where the
// transforms leave real round-off; one level of contrast in 8, 16 and 31
// bits must come back as the picture it is.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filters.hpp"
#include "test_util.hpp"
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
