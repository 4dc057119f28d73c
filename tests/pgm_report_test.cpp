// Why the reader yields no image: the reason and where, for each way a file
// can be wrong, and read errors injected into real reads.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pgm.hpp"
#include "test_util.hpp"

namespace {

struct ReasonCase {
  const char* name;
  std::string text;
  PGM_ERROR error;
  uint64_t sample;  // for the sample reasons
  uint64_t line;
};
void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReadReason, NamesTheFault) {
  const ReasonCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path("in.pgm"), c.text);
  PGM_REPORT r;
  GRID* g = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &r);
  EXPECT_EQ(g, nullptr);
  free_GRID(g);
  EXPECT_EQ(r.error, c.error);
  if (c.error == PGM_BAD_SAMPLE || c.error == PGM_ENDS_EARLY) {
    EXPECT_EQ(r.sample, c.sample);
    EXPECT_EQ(r.line, c.line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadReason,
    ::testing::Values(
        ReasonCase{"Empty", "", PGM_EMPTY, 0, 0},
        ReasonCase{"Raw", "P5\n2 1\n255\n\x01\x02", PGM_NOT_P2, 0, 0},
        ReasonCase{"Png", "\x89PNG\r\n\x1a\n", PGM_NOT_P2, 0, 0},
        ReasonCase{"MagicCut", "P", PGM_NOT_P2, 0, 0},
        ReasonCase{"FirstLineUnended", "P2", PGM_HEADER_ENDS, 0, 0},
        ReasonCase{"EndInComments", "P2\n# a\n", PGM_HEADER_ENDS, 0, 0},
        ReasonCase{"SizeNotNumbers", "P2\n2 x\n255\n1 2\n", PGM_BAD_SIZE_LINE, 0, 0},
        ReasonCase{"SizeOnTwoLines", "P2\n2\n1\n255\n1 2\n", PGM_BAD_SIZE_LINE, 0, 0},
        ReasonCase{"ZeroWidth", "P2\n0 1\n255\n1\n", PGM_SIZE_NOT_POSITIVE, 0, 0},
        ReasonCase{"TooShort", "P2\n100000 100000\n255\n1 2 3\n", PGM_TOO_SHORT, 0, 0},
        ReasonCase{"MaximumMissing", "P2\n1 1\n", PGM_BAD_MAXIMUM, 0, 0},
        ReasonCase{"MaximumNotNumber", "P2\n1 1\n25.5\n7\n", PGM_BAD_MAXIMUM, 0, 0},
        ReasonCase{"SampleNotNumber", "P2\n3 2\n255\n1 2 3\n4 x 6\n", PGM_BAD_SAMPLE, 4, 5},
        ReasonCase{"SampleOverflows", "P2\n2 1\n255\n\n\n1 99999999999\n", PGM_BAD_SAMPLE, 1, 6},
        ReasonCase{"CommentAmongSamples", "P2\n2 1\n255\n1\n# late\n", PGM_BAD_SAMPLE, 1, 5},
        ReasonCase{"EndsEarly", "P2\n3 2\n255\n1 2 3 4        \n", PGM_ENDS_EARLY, 4, 0},
        // The whole header on the first line: the size line is then a row
        // of samples, and taking it for the size would give a wrong picture.
        ReasonCase{"HeaderOnFirstLine", "P2 3 2 255\n1 2 3\n4 5 6\n", PGM_FIRST_LINE_SIZE, 0, 0},
        ReasonCase{"HeaderOnFirstLineZeros", "P2 3 2 255\n0 0 0\n0 0 0\n", PGM_FIRST_LINE_SIZE, 0,
                   0},
        ReasonCase{"SizeOnFirstLineDiffers", "P2 3 2\n4 2\n255\n1 2 3 4 5 6 7 8\n",
                   PGM_FIRST_LINE_SIZE, 0, 0},
        ReasonCase{"HeaderOnFirstLineWithComment", "P2 3 2 255 # by hand\n1 2 3\n4 5 6\n",
                   PGM_FIRST_LINE_SIZE, 0, 0}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// First lines that are not a header of their own load by the size line.
struct FirstLineCase {
  const char* name;
  std::string first_line;
};
void PrintTo(const FirstLineCase& c, std::ostream* os) {
  *os << c.name;
}
class FirstLineIgnored : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLineIgnored, SizeLineCounts) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), GetParam().first_line + "\n3 2\n255\n1 2 3\n4 5 6\n");
  PGM_REPORT r;
  GRID* g = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &r);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(r.error, PGM_OK);
  EXPECT_EQ(g->width, 3);
  EXPECT_EQ(g->height, 2);
  EXPECT_EQ(g->data[5][0], 6.0);
  free_GRID(g);
}

INSTANTIATE_TEST_SUITE_P(Lines, FirstLineIgnored,
                         ::testing::Values(FirstLineCase{"Bare", "P2"},
                                           FirstLineCase{"SameSizeAndMaximum", "P2 3 2 255"},
                                           FirstLineCase{"SameSize", "P2 3 2"},
                                           FirstLineCase{"OneNumber", "P2 7"},
                                           FirstLineCase{"FourNumbers", "P2 7 8 9 10"},
                                           FirstLineCase{"Words", "P2 made by hand"},
                                           FirstLineCase{"NumberWithTail", "P2 7x 8"},
                                           FirstLineCase{"Comment", "P2 # 7 8"}),
                         [](const ::testing::TestParamInfo<FirstLineCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadReport, PathsAndLoadedImage) {
  ScratchDir dir;
  PGM_REPORT r;
  EXPECT_EQ(read_PGM_with(dir.path("absent.pgm").c_str(), READ_OPTIONS{}, &r), nullptr);
  EXPECT_EQ(r.error, PGM_OPEN_FAILED);
  EXPECT_EQ(r.sys_errno, ENOENT);
  EXPECT_EQ(read_PGM_with(dir.dir.c_str(), READ_OPTIONS{}, &r), nullptr);
  EXPECT_EQ(r.error, PGM_IS_DIRECTORY);

  write_file(dir.path("raw.pgm"), "P5\n1 1\n255\n\x07");
  EXPECT_EQ(read_PGM_with(dir.path("raw.pgm").c_str(), READ_OPTIONS{}, &r), nullptr);
  EXPECT_EQ(r.magic_length, 12u);  // the whole file: it is shorter than the magic
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.magic), 2), "P5");

  // The largest magnitude is what the filtered result's round-off scales
  // with; a negative sample counts by its size.
  write_file(dir.path("in.pgm"), "P2\n3 1\n255\n7 -2147483648 300\n");
  GRID* g = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &r);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(r.error, PGM_OK);
  EXPECT_EQ(r.largest_magnitude, 2147483648.0);
  EXPECT_EQ(r.count, 3u);
  free_GRID(g);
}

// A read that fails is never taken for the end of the file: every read of a
// file larger than the reader's buffer, with a number cut by the buffer's
// end and the last sample ending the file, fails in turn.
TEST(ReadFault, FailedReadIsNoImage) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "fault injection runs on the plain build";
#else
  if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
  int traced = -1;
  capture("strace -f -o /dev/null true 2>/dev/null", &traced);
  if (traced != 0) GTEST_SKIP() << "strace may not trace here (ptrace refused)";
  ScratchDir dir;
  const size_t chunk = size_t{1} << 18;
  std::string text = "P2\n";
  // Pad the comment so that the sample "12345" straddles the first chunk's
  // end, then enough samples to need a third read.
  const std::string size_line = "\n1000 100\n255\n";
  text += "#" + std::string(chunk - 3 - 1 - size_line.size() - 2, 'c') + size_line + "12345";
  ASSERT_EQ(text.size(), chunk + 3);
  for (int i = 1; i < 1000 * 100; i++) text += i % 10 == 0 ? "\n255" : " 255";
  write_file(dir.path("in.pgm"), text);
  const std::string probe = "'" OBRADA_READ_PROBE "' '" + dir.path("in.pgm") + "'";
  int status = -1;
  EXPECT_EQ(capture(probe, &status), "0 0 0 0\n");
  EXPECT_EQ(status, 0);
  const int reads = 3;  // two chunks and the read that finds the end
  for (int n = 1; n <= reads; n++) {
    const std::string command =
        "strace -f -o /dev/null -P '" + dir.path("in.pgm") +
        "' -e trace=read -e inject=read:error=EIO:when=" + std::to_string(n) + " " + probe;
    const std::string out = capture(command + " 2>&1", &status);
    const std::string reason = std::to_string(PGM_READ_FAILED) + " " + std::to_string(EIO) + " ";
    EXPECT_EQ(out.substr(0, reason.size()), reason) << "read " << n << ": " << out;
    EXPECT_EQ(status, 1) << "read " << n;
  }
#endif
}

}  // namespace
