#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "pgm.hpp"
#include "pgm_write_simd.hpp"
#include "test_util.hpp"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();

struct WriteCase {
  const char* name;
  int width;
  int height;
  std::vector<double> values;
  int normalize;
  std::vector<int> levels;
  // How far round-off may have moved a value; 0 is write_PGM's plain rule.
  double round_off = 0;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

struct WriteKernelName {
  WRITE_KERNEL kernel;
  const char* name;
};
void PrintTo(const WriteKernelName& k, std::ostream* os) {
  *os << k.name;
}

// Every kernel the writer has; those this CPU or build lacks are skipped.
const WriteKernelName kWriteKernels[] = {{WRITE_PORTABLE, "Portable"}, {WRITE_AVX2, "Avx2"}};

#define SKIP_UNLESS_WRITE_KERNEL(k)                                               \
  if (!write_kernel_available((k).kernel)) {                                      \
    GTEST_SKIP() << (k).name << " is not available on this CPU or in this build"; \
  }

class WriteLevels : public ::testing::TestWithParam<std::tuple<WriteCase, WriteKernelName>> {};

// The whole file, byte for byte, with each kernel.
TEST_P(WriteLevels, WholeFile) {
  const WriteCase& c = std::get<0>(GetParam());
  const WriteKernelName& how = std::get<1>(GetParam());
  SKIP_UNLESS_WRITE_KERNEL(how);
  ScratchDir dir;
  GRID* g = grid_of(c.width, c.height, c.values);
  const std::string out = dir.path("out.pgm");
  WRITE_REPORT report{WRITE_FAILED, -1};
  ASSERT_TRUE(write_PGM_with(out.c_str(), g, 'r', c.normalize,
                             WRITE_OPTIONS{c.round_off, how.kernel}, &report));
  EXPECT_EQ(report.error, WRITE_OK);
  EXPECT_EQ(report.sys_errno, 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), expected_pgm(c.width, c.height, c.levels));
  free_GRID(g);
}

std::vector<double> ramp(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.push_back(i);
  return v;
}

// 0, 1, .. 255, 0, 1, ..: with fifteen to a line, each level comes back at
// another place in its line.
std::vector<int> cycle_256(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(i % 256);
  return v;
}

std::vector<double> as_values(const std::vector<int>& levels) {
  return std::vector<double>(levels.begin(), levels.end());
}

std::vector<double> repeated(const std::vector<double>& cycle, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.push_back(cycle[i % cycle.size()]);
  return v;
}

std::vector<int> repeated_levels(const std::vector<int>& cycle, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(cycle[i % cycle.size()]);
  return v;
}

std::vector<int> stretched_ramp(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(255 * i / (n - 1));
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteLevels,
    ::testing::Combine(
        ::testing::Values(
            WriteCase{"Stretch2x2", 2, 2, {10, 20, 30, 40}, 1, {0, 85, 170, 255}},
            WriteCase{"StretchTruncates", 3, 1, {0, 1, 7}, 1, {0, 36, 255}},
            WriteCase{
                "StretchNonSquare", 3, 2, {-5, 5, 0, 2.5, -5, 5}, 1, {0, 255, 127, 191, 0, 255}},
            // Computed literally, 255 * 1.1 / 1.1 is 254.99999999999997.
            WriteCase{"StretchLargestIs255", 2, 1, {0, 1.1}, 1, {0, 255}},
            WriteCase{"StretchLargestLast", 4, 1, {3, 1, 2, 4}, 1, {170, 0, 85, 255}},
            WriteCase{"StretchSingleSample", 1, 1, {42}, 1, {0}},
            WriteCase{"StretchFlat", 3, 1, {7, 7, 7}, 1, {0, 0, 0}},
            // A flat image after the two transforms: last-bit noise is no range
            // (the bound, 128 * eps * log2 3 * 6.4e6, is 2.9e-7).
            WriteCase{"StretchRoundOffIsFlat",
                      3,
                      1,
                      {6.4e6, 6.4e6 * (1 + 1e-15), 6.4e6 * (1 - 1e-15)},
                      1,
                      {0, 0, 0}},
            WriteCase{"StretchNotFinite", 5, 1, {kNaN, 0, kInf, 10, -kInf}, 1, {0, 0, 0, 255, 0}},
            WriteCase{"StretchAllNotFinite", 2, 1, {kNaN, kInf}, 1, {0, 0}},
            WriteCase{"StretchHugeRange", 3, 1, {-1e308, 1e308, 0}, 1, {0, 255, 127}},
            // v - min overflows a double; the levels are still the exact ones.
            WriteCase{"StretchRangeOverflows", 3, 1, {-1e308, 9e307, 1e308}, 1, {0, 242, 255}},
            WriteCase{"StretchWidestRange",
                      5,
                      1,
                      {kMax, -kMax, 0, -kMax / 2, kMax / 2},
                      1,
                      {255, 0, 127, 63, 191}},
            WriteCase{"StretchOverflowTinyValues",
                      4,
                      1,
                      {-1e308, 1e308, 5e-324, -1e307},
                      1,
                      {0, 255, 127, 114}},
            // Only 255 * (max - min) overflows.
            WriteCase{"StretchProductOverflows", 3, 1, {0, 1e307, 9e306}, 1, {0, 255, 229}},
            // The round-off of the transforms is the caller's, not what is left
            // of the values: a flat 97 x 31 image of 100 through a high-pass.
            WriteCase{"ReferenceZeroKeepsOwnScale", 3, 1, {0, 7e-11, -7e-11}, 1, {127, 255, 0}},
            WriteCase{"RoundOffOfReferenceIsFlat",
                      3,
                      1,
                      {0, 7e-11, -7e-11},
                      1,
                      {0, 0, 0},
                      0x1p-52 * 11.55 * 97 * 31 * 100.0},
            // One pixel a level off a flat 97 x 31 image, through a high-pass.
            WriteCase{"SmallContrastStillStretches",
                      4,
                      1,
                      {-1, -1, 3006, -1},
                      1,
                      {0, 0, 255, 0},
                      0x1p-52 * 11.55 * 97 * 31 * 101.0},
            // A round-off of 2^-4 makes the bound 16 * 2^-4 = 1 exactly: a range
            // of 1 is round-off, the next double above it is contrast.
            WriteCase{"ReferenceLimitBelow", 2, 1, {0, 1}, 1, {0, 0}, 0x1p-4},
            WriteCase{"ReferenceLimitAbove", 2, 1, {0, 1 + 0x1p-52}, 1, {0, 255}, 0x1p-4},
            // Without a round-off the values' own rounding stands in: with two
            // samples (log2 2 = 1) 16 * 2^-52 * 2^48 = 1, so a range of 1 is
            // still round-off there, 2 is not.
            WriteCase{"OwnMagnitudeLimitBelow", 2, 1, {0x1p48, 0x1p48 + 1}, 1, {0, 0}},
            WriteCase{"OwnMagnitudeLimitAbove", 2, 1, {0x1p48, 0x1p48 + 2}, 1, {0, 255}},
            // The own rounding grows with log2 of the count: over 16 samples
            // the same magnitude allows a range of 4.
            WriteCase{"LimitGrowsWithCount",
                      16,
                      1,
                      {0x1p48, 0x1p48 + 4, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48,
                       0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48},
                      1,
                      std::vector<int>(16, 0)},
            WriteCase{"AboveLimitOfCount",
                      16,
                      1,
                      {0x1p48, 0x1p48 + 4.0625, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48,
                       0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48, 0x1p48},
                      1,
                      {0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
            // A value that round-off left just below a level boundary takes the
            // level of the exact value: 40 of 0..100 is level 102, and so is
            // 40 - 4e-14, within the bound (16 * 2^-52 * log2 4 * 100 = 7e-13);
            // 40 - 1e-9 is not, and stays 101. Also in the vector kernel's lines.
            WriteCase{"ToleranceGivesExactLevel",
                      4,
                      1,
                      {0, 100, 40 - 4e-14, 40 - 1e-9},
                      1,
                      {0, 255, 102, 101}},
            WriteCase{"ToleranceInVectorLines", 121, 1,
                      repeated({0, 100, 40 - 4e-14, 40 - 1e-9, 20 - 3e-14}, 121), 1,
                      repeated_levels({0, 255, 102, 101, 51}, 121)},
            // The value at the top of the range within the bound is 255 too.
            WriteCase{"ToleranceReaches255", 3, 1, {0, 100, 100 - 4e-14}, 1, {0, 255, 255}},
            // The tolerance never passes 1/256 of a level, however large the
            // round-off: 0.4 of 0..1 is 102, 0.4 - 1e-6 (a 2,550,000th of a
            // level short) too, 0.4 - 1e-4 (a fortieth short) stays 101.
            WriteCase{"ToleranceAtMostAFraction",
                      4,
                      1,
                      {0, 1, 0.4 - 1e-6, 0.4 - 1e-4},
                      1,
                      {0, 255, 102, 101},
                      0.01},
            // An infinite round-off: the values differ by round-off alone.
            WriteCase{"InfiniteRoundOffIsFlat", 3, 1, {0, 1e300, 5}, 1, {0, 0, 0}, kInf},
            WriteCase{"ReferenceLeavesRounding", 2, 1, {0, 2.5}, 0, {0, 3}, 1e10},
            WriteCase{"Rounded",
                      9,
                      1,
                      {-0.3, -7, 2.5, 2.49, 300.2, 254.5, 254.49, 1e300, 0},
                      0,
                      {0, 0, 3, 2, 255, 255, 254, 255, 0}},
            WriteCase{"RoundedNotFinite", 3, 1, {kNaN, kInf, -kInf}, 0, {0, 0, 0}},
            // Line feeds run across rows: after every fifteenth level, and once
            // more at the end (an empty last line when the count is a multiple).
            WriteCase{"FifteenLevels", 5, 3, ramp(15), 1, stretched_ramp(15)},
            WriteCase{"SixteenLevels", 4, 4, ramp(16), 1, stretched_ramp(16)},
            WriteCase{"ManyLines", 37, 29, ramp(37 * 29), 1, stretched_ramp(37 * 29)},
            // Every level in every place of a line, past what the vector kernel
            // takes at a time.
            WriteCase{"EveryLevelRounded", 255, 4, as_values(cycle_256(1020)), 0, cycle_256(1020)},
            WriteCase{"LargestLastOfManyLines", 121, 2, ramp(242), 1, stretched_ramp(242)}),
        ::testing::ValuesIn(kWriteKernels)),
    [](const ::testing::TestParamInfo<std::tuple<WriteCase, WriteKernelName>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Images of many lines, where the vector kernel does most of the work: values
// of every kind at scattered places, counts on either side of a group of
// lines and of a write block, both parts, every mode. Each kernel writes the
// portable kernel's bytes, from an image record's real or imaginary parts
// and from plain doubles.
TEST(WriteKernels, AgreeWithPortable) {
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, kMax, -kMax, 5e-324, 1e300, -1e300};
  struct Shape {
    int width, height;
  };
  // 120 samples are eight lines; a write block is 61440 samples.
  const Shape shapes[] = {{119, 1}, {120, 1}, {121, 3}, {240, 256}, {61441, 2}, {1000, 130}};
  struct Mode {
    const char* name;
    int normalize;
    double spread;    // of the ordinary values
    int special_gap;  // every how many samples a special value stands (0: none)
    double round_off;
  };
  const Mode modes[] = {{"stretch", 1, 1000, 97, 0},     {"stretch, clean", 1, 1000, 0, 0},
                        {"rounded", 0, 300, 89, 0},      {"rounded, clean", 0, 300, 0, 0},
                        {"flat", 1, 1e-12, 0, 1e-10},    {"all special", 1, 1, 1, 0},
                        {"huge range", 1, 1e308, 101, 0}};
  ScratchDir dir;
  const std::string want_path = dir.path("portable.pgm"), got_path = dir.path("vector.pgm");
  for (const Shape& shape : shapes) {
    const size_t n = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height);
    for (const Mode& m : modes) {
      std::vector<double> re(n), im(n);
      uint32_t state = 12345;
      for (size_t i = 0; i < n; i++) {
        state = state * 1103515245u + 12345u;
        const double u = static_cast<double>(state >> 8) / 16777216.0;  // 0 <= u < 1
        re[i] = m.spread * (2 * u - 1) + (m.spread < 1 ? 5 : 0);
        im[i] = m.spread * (1 - 2 * u);
        if (m.special_gap > 0 && i % static_cast<size_t>(m.special_gap) == 0) {
          re[i] = specials[(i / m.special_gap) % 10];
          im[i] = specials[(i / m.special_gap + 3) % 10];
        }
      }
      GRID* g = grid_of(shape.width, shape.height, re, im);
      for (const char which : {'r', 'i'}) {
        WRITE_REPORT error{};
        ASSERT_TRUE(write_PGM_with(want_path.c_str(), g, which, m.normalize,
                                   WRITE_OPTIONS{m.round_off, WRITE_PORTABLE}, &error));
        const std::string want = read_file(want_path);
        for (const WriteKernelName& how : kWriteKernels) {
          if (!write_kernel_available(how.kernel)) continue;
          ASSERT_TRUE(write_PGM_with(got_path.c_str(), g, which, m.normalize,
                                     WRITE_OPTIONS{m.round_off, how.kernel}, &error));
          EXPECT_TRUE(read_file(got_path) == want) << how.name << ", " << m.name << ", " << which
                                                   << ", " << shape.width << " x " << shape.height;
          // The same values as plain doubles: the same file.
          const std::vector<double>& plain = which == 'r' ? re : im;
          ASSERT_TRUE(write_PGM_values(got_path.c_str(), plain.data(), shape.width, shape.height,
                                       m.normalize, WRITE_OPTIONS{m.round_off, how.kernel},
                                       &error));
          EXPECT_TRUE(read_file(got_path) == want)
              << how.name << ", plain, " << m.name << ", " << which << ", " << shape.width << " x "
              << shape.height;
        }
      }
      free_GRID(g);
    }
  }
}

TEST(WriteBytes, LayoutSpelledOut) {
  ScratchDir dir;
  GRID* g = grid_of(2, 2, {10, 20, 30, 40});
  ASSERT_TRUE(write_PGM(dir.path("out.pgm").c_str(), g, 'r', 1));
  EXPECT_EQ(read_file(dir.path("out.pgm")),
            "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n"
            "# Edo Marn, Kelsbrook University\n2 2\n255\n   0  85 170 255\n");
  free_GRID(g);
  g = grid_of(16, 1, ramp(16));
  ASSERT_TRUE(write_PGM(dir.path("out.pgm").c_str(), g, 'r', 0));
  const std::string text = read_file(dir.path("out.pgm"));
  EXPECT_EQ(text.substr(text.size() - 67),
            "\n   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14\n  15\n");
  free_GRID(g);
}

TEST(WriteSelector, ImaginaryOnlyForI) {
  ScratchDir dir;
  GRID* g = grid_of(3, 1, {1, 2, 3}, {30, 20, 10});
  const std::pair<char, std::vector<int>> cases[] = {
      {'i', {255, 127, 0}}, {'r', {0, 127, 255}}, {'x', {0, 127, 255}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write_PGM(dir.path("out.pgm").c_str(), g, c.first, 1));
    EXPECT_EQ(read_file(dir.path("out.pgm")), expected_pgm(3, 1, c.second)) << c.first;
  }
  EXPECT_EQ(assign(1.5, 2.5, 'i'), 2.5);
  EXPECT_EQ(assign(1.5, 2.5, 'r'), 1.5);
  EXPECT_EQ(assign(1.5, 2.5, 'q'), 1.5);
  free_GRID(g);
}

TEST(WriteRoundTrip, ReadsBackSameSizeAndLevels) {
  ScratchDir dir;
  std::vector<double> v;
  for (int i = 0; i < 7 * 5; i++) v.push_back((i * 37) % 256);
  GRID* g = grid_of(7, 5, v);
  ASSERT_TRUE(write_PGM(dir.path("out.pgm").c_str(), g, 'r', 0));
  int w = 0, h = 0;
  const std::vector<int> back = levels_of(dir.path("out.pgm"), &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(std::vector<double>(back.begin(), back.end()), v);
  free_GRID(g);
}

TEST(WriteFailures, ReportedToCaller) {
  ScratchDir dir;
  GRID* g = grid_of(2, 1, {1, 2});
  EXPECT_FALSE(write_PGM(dir.path("no/such/folder/out.pgm").c_str(), g, 'r', 1));
  EXPECT_FALSE(write_PGM(dir.dir.c_str(), g, 'r', 1));
  EXPECT_FALSE(write_PGM("/dev/full", g, 'r', 1));
  EXPECT_FALSE(write_PGM(nullptr, g, 'r', 1));
  EXPECT_FALSE(write_PGM(dir.path("out.pgm").c_str(), nullptr, 'r', 1));
  free_GRID(g);
}

}  // namespace
