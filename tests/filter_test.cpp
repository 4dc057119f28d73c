#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filters.hpp"
#include "test_util.hpp"
#include "transforms.hpp"

namespace {

const float kInf = std::numeric_limits<float>::infinity();

constexpr FILTER_TYPE LOW = IDEAL_LOW_PASS;
constexpr FILTER_TYPE HIGH = IDEAL_HIGH_PASS;
constexpr FILTER_TYPE BUTTER = BUTTERWORTH_LOW_PASS;

// The program's own path for each filter.
void apply(FILTER_TYPE kind, fftw_complex* s, const GRID* g, float c, int32_t n) {
  if (kind == LOW) ideal_low_pass(s, g, c);
  if (kind == HIGH) ideal_high_pass(s, g, c);
  if (kind == BUTTER) butterworth_low_pass(s, g, c, n);
}

struct Spectrum {
  Spectrum(int w, int h) : grid(new_GRID(w, h)) {
    data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * w * h));
  }
  ~Spectrum() {
    fftw_free(data);
    free_GRID(grid);
  }
  void fill(double re, double im) {
    for (int i = 0; i < grid->width * grid->height; i++) {
      data[i][0] = re;
      data[i][1] = im;
    }
  }
  fftw_complex& at(int x, int y) { return data[y * grid->width + x]; }
  GRID* grid;
  fftw_complex* data;
};

struct FilterCase {
  FILTER_TYPE kind;
  float cutoff;
  int32_t order;
};

// Filters a spectrum whose every coefficient differs (both signs, so that a
// zeroed one shows the sign of its zero) along the program's path and
// along the definition's, and compares every coefficient's bits.
void expect_definition(int w, int h, const FilterCase& c) {
  Spectrum fast(w, h);
  Spectrum defined(w, h);
  for (int i = 0; i < w * h; i++) {
    fast.data[i][0] = defined.data[i][0] = (i % 2 ? -1.0 : 1.0) * (1.0 + i * 0.37);
    fast.data[i][1] = defined.data[i][1] = -2.0 + i * 0.11;
  }
  apply(c.kind, fast.data, fast.grid, c.cutoff, c.order);
  filter_by_definition(defined.data, defined.grid, c.kind, c.cutoff, c.order);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      ASSERT_EQ(memcmp(fast.at(x, y), defined.at(x, y), sizeof(fftw_complex)), 0)
          << w << "x" << h << " kind " << c.kind << " c " << c.cutoff << " n " << c.order << " at "
          << x << "," << y << ": " << fast.at(x, y)[0] << "," << fast.at(x, y)[1] << " against "
          << defined.at(x, y)[0] << "," << defined.at(x, y)[1];
    }
  }
}

// Every coefficient must be the original times the defined gain, to the bit,
// for even, odd, one-wide and block-crossing sizes.
TEST(FilterGains, MatchDefinitionBitForBit) {
  const int sizes[][2] = {{1, 1},   {1, 6},   {6, 1},   {5, 3},   {3, 5},   {4, 4},   {7, 2},
                          {600, 3}, {513, 5}, {2, 515}, {1, 515}, {515, 1}, {64, 64}, {97, 89}};
  const FilterCase cases[] = {{LOW, 0.25f, 0},    {LOW, 0.5f, 0},     {LOW, 0.0f, 0},
                              {LOW, -1.0f, 0},    {LOW, 0.75f, 0},    {HIGH, 0.25f, 0},
                              {HIGH, 0.4f, 0},    {HIGH, kInf, 0},    {BUTTER, 0.25f, 1},
                              {BUTTER, 0.3f, 2},  {BUTTER, 0.1f, 3},  {BUTTER, 0.25f, 0},
                              {BUTTER, 0.2f, -1}, {BUTTER, 0.0f, 2},  {BUTTER, 1e-30f, 1},
                              {BUTTER, kInf, 1},  {BUTTER, 0.45f, 40}};
  for (const auto& size : sizes) {
    for (const FilterCase& c : cases) {
      expect_definition(size[0], size[1], c);
      if (HasFatalFailure()) return;
    }
  }
}

// Butterworth takes some gains from a mirror point instead of pow: on a
// square the transposed point, in bands of 64 rows whose tables also scale
// the later rows' columns; other sizes go row by row, in blocks of 4096
// columns. Square sizes of one band and of several with a partial last
// band, and other sizes, odd and even, 1 x N and N x 1, a row of one block
// or of two; orders 2..5 and negative, which call pow, 0 and 1, which do
// not; cutoff 0 among them.
TEST(FilterGains, ButterworthMirrorsMatchDefinitionBitForBit) {
  const int sizes[][2] = {{2, 2},     {3, 3},     {6, 4},     {9, 6},    {15, 10},   {4, 6},
                          {128, 128}, {129, 129}, {130, 130}, {63, 64},  {300, 200}, {200, 300},
                          {301, 200}, {512, 256}, {255, 510}, {96, 144}, {2, 1},     {64, 63},
                          {64, 62},   {8200, 2},  {8200, 3},  {1, 1},    {1, 7},     {7, 1},
                          {1, 8200},  {8200, 1}};
  const float cutoffs[] = {0.3f, 0.05f, 0.0f};
  const int32_t orders[] = {2, 3, 4, 5, -1, -2, -3, 1, 0};
  for (const auto& size : sizes) {
    for (const float cutoff : cutoffs) {
      for (const int32_t order : orders) {
        expect_definition(size[0], size[1], FilterCase{BUTTER, cutoff, order});
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The order-1 gain skips pow, relying on pow(r, 1) being r itself in this
// math library: over every power of two and a spread of other ratios. The
// exponent is read through a volatile, or the compiler folds pow(r, 1.0)
// to r and the test proves nothing.
TEST(FilterGains, PowToTheFirstIsTheRatio) {
  volatile double one = 1.0;
  for (int e = -1074; e <= 1023; e++) {
    const double r = std::ldexp(1.0, e);
    ASSERT_EQ(std::pow(r, one), r) << r;
  }
  uint64_t x = 88172645463325252u;
  for (int k = 0; k < 200000; k++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // A positive finite double: any exponent, any mantissa.
    const uint64_t bits = (x >> 1) % 0x7ff0000000000000u;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    ASSERT_EQ(std::pow(r, one), r) << r;
  }
}

// The spectrum: aligned for FFTW's vector code, on a 2 MiB boundary from
// 4 MiB on (its huge pages), every byte usable, released by free_spectrum;
// null when the size cannot be had.
TEST(Spectrum, AlignedUsableAndRefusesOverflow) {
  const size_t counts[] = {1, 3, 1000, (size_t{4} << 20) / 16 - 1, (size_t{4} << 20) / 16, 300001};
  for (const size_t count : counts) {
    fftw_complex* s = new_spectrum(count);
    ASSERT_NE(s, nullptr) << count;
    const uintptr_t at = reinterpret_cast<uintptr_t>(s);
    EXPECT_EQ(at % (count * 16 >= (size_t{4} << 20) ? size_t{1} << 21 : 64), 0u) << count;
    for (size_t i = 0; i < count; i++) s[i][0] = s[i][1] = static_cast<double>(i);
    EXPECT_EQ(s[count - 1][1], static_cast<double>(count - 1));
    free_spectrum(s);
  }
  free_spectrum(nullptr);
  EXPECT_EQ(new_spectrum(SIZE_MAX / 16), nullptr);
  EXPECT_EQ(new_spectrum(SIZE_MAX / 16 - (size_t{1} << 17)), nullptr);
}

struct GainCase {
  const char* name;
  FILTER_TYPE kind;
  float cutoff;
  int32_t order;
  int x;
  int y;
  double gain;
};
void PrintTo(const GainCase& c, std::ostream* os) {
  *os << c.name;
}

class GainAt4x4 : public ::testing::TestWithParam<GainCase> {};

// On 4 x 4 the middle is (2, 2): d = 0 there, 0.25 at column 1 of row 2,
// 0.5 at column 0 of row 2 and sqrt(0.5) at the zero frequency (0, 0). The
// values worked out by hand, for the program's path and the definition's.
TEST_P(GainAt4x4, Value) {
  const GainCase& c = GetParam();
  Spectrum fast(4, 4);
  Spectrum defined(4, 4);
  fast.fill(1.0, 1.0);
  defined.fill(1.0, 1.0);
  apply(c.kind, fast.data, fast.grid, c.cutoff, c.order);
  filter_by_definition(defined.data, defined.grid, c.kind, c.cutoff, c.order);
  for (const Spectrum* s : {&fast, &defined}) {
    const fftw_complex& v = s->data[c.y * 4 + c.x];
    EXPECT_DOUBLE_EQ(v[0], c.gain) << (s == &fast ? "program" : "definition");
    EXPECT_DOUBLE_EQ(v[1], c.gain) << (s == &fast ? "program" : "definition");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, GainAt4x4,
    ::testing::Values(GainCase{"LowZeroesAtExactCutoff", LOW, 0.25f, 0, 1, 2, 0.0},
                      GainCase{"HighZeroesAtExactCutoff", HIGH, 0.25f, 0, 1, 2, 0.0},
                      GainCase{"LowKeepsZeroFrequency", LOW, 0.25f, 0, 0, 0, 1.0},
                      GainCase{"LowRemovesMiddle", LOW, 0.25f, 0, 2, 2, 0.0},
                      GainCase{"HighKeepsMiddle", HIGH, 0.25f, 0, 2, 2, 1.0},
                      GainCase{"HighRemovesZeroFrequency", HIGH, 0.25f, 0, 0, 0, 0.0},
                      GainCase{"LowAboveLargestDistanceZeroesCorner", LOW, 0.75f, 0, 0, 0, 0.0},
                      GainCase{"LowBelowZeroKeepsMiddle", LOW, -0.1f, 0, 2, 2, 1.0},
                      GainCase{"HighAtZeroZeroesMiddle", HIGH, 0.0f, 0, 2, 2, 0.0},
                      GainCase{"HighAboveLargestKeepsCorner", HIGH, 0.75f, 0, 0, 0, 1.0},
                      GainCase{"ButterworthHalfDistance", BUTTER, 0.25f, 1, 0, 2, 0.8},
                      GainCase{"ButterworthAtCutoffIsHalf", BUTTER, 0.25f, 3, 1, 2, 0.5},
                      GainCase{"ButterworthMiddlePositiveOrder", BUTTER, 0.25f, 2, 2, 2, 0.0},
                      GainCase{"ButterworthMiddleOrderZero", BUTTER, 0.25f, 0, 2, 2, 0.5},
                      GainCase{"ButterworthMiddleNegativeOrder", BUTTER, 0.25f, -1, 2, 2, 1.0},
                      GainCase{"ButterworthOrderZeroAnywhere", BUTTER, 0.1f, 0, 0, 0, 0.5},
                      // c^2 = 0 (c = 0, or a square that is 0 in single precision): the
                      // ratio is 0 everywhere, the middle included, and no NaN appears.
                      GainCase{"ButterworthZeroCutoffMiddle", BUTTER, 0.0f, 2, 2, 2, 1.0},
                      GainCase{"ButterworthZeroCutoffCorner", BUTTER, 0.0f, 2, 0, 0, 1.0},
                      GainCase{"ButterworthZeroCutoffOrderZero", BUTTER, 0.0f, 0, 2, 2, 0.5},
                      GainCase{"ButterworthZeroCutoffNegativeOrder", BUTTER, 0.0f, -2, 2, 2, 0.0},
                      GainCase{"ButterworthTinyCutoffMiddle", BUTTER, 1e-30f, 1, 2, 2, 1.0}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// A whole run on an image mixing a low and a high frequency (along the rows
// of a 32 x 12 image): the low-pass must give back the low cosine alone and
// the high-pass the alternating pattern alone.
std::vector<int> run_filter(const std::vector<int>& levels, int w, int h, const std::string& how) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(w, h, levels));
  const RunResult r =
      run_in_process(dir.path("in.pgm") + " " + how + " " + dir.path("out.pgm") + "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  int ow = 0, oh = 0;
  const std::vector<int> out = levels_of(dir.path("out.pgm"), &ow, &oh);
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  return out;
}

TEST(FilterFrequencies, LowPassKeepsLowHighPassKeepsHigh) {
  const int w = 32, h = 12;
  const double pi = std::acos(-1.0);
  std::vector<int> mix, low, high;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const double c = std::cos(2 * pi * x / w);
      mix.push_back(128 + static_cast<int>(std::lround(60 * c)) + (x % 2 ? -40 : 40));
      low.push_back(static_cast<int>(255 * (c + 1) / 2));
      high.push_back(x % 2 ? 0 : 255);
    }
  }
  // Row 0 holds these frequencies: the zero frequency at d = 0.707, the low
  // cosine at d = 0.685 and the alternation at d = 0.5. A cutoff of 0.6
  // splits them.
  const std::vector<int> lowpassed = run_filter(mix, w, h, "1 0.6");
  const std::vector<int> highpassed = run_filter(mix, w, h, "2 0.6");
  ASSERT_EQ(lowpassed.size(), mix.size());
  ASSERT_EQ(highpassed.size(), mix.size());
  for (size_t i = 0; i < mix.size(); i++) {
    EXPECT_NEAR(lowpassed[i], low[i], 3) << "sample " << i;
    EXPECT_NEAR(highpassed[i], high[i], 3) << "sample " << i;
  }
}

// A low-pass that keeps every coefficient returns the image itself: the
// loaded samples survive planning, and width and height are not swapped.
TEST(FilterFrequencies, KeepingEverythingReturnsTheImage) {
  const int w = 7, h = 3;
  std::vector<int> image;
  for (int i = 0; i < w * h; i++) image.push_back((i * 53 + 11) % 256);
  image[4] = 0;
  image[9] = 255;
  const std::vector<int> out = run_filter(image, w, h, "1 -1");
  ASSERT_EQ(out.size(), image.size());
  for (size_t i = 0; i < image.size(); i++) EXPECT_NEAR(out[i], image[i], 1) << "sample " << i;
}

}  // namespace

// Numbers below the smallest normal double are kept, not flushed to zero:
// whatever CXXFLAGS say (-Ofast, -ffast-math), the program must not start
// with the CPU set to flush them, as the start-up file those flags link
// does. scripts/test builds with both to run this.
TEST(FloatEnvironment, TinyNumbersAreNotFlushed) {
  volatile double smallest = std::numeric_limits<double>::min();
  volatile double tiny = smallest / 4;  // zero when results are flushed
  EXPECT_NE(tiny, 0.0);
  volatile double back = tiny * 4;  // zero when tiny inputs are taken as zero
  EXPECT_EQ(back, std::numeric_limits<double>::min());
}
