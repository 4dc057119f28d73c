// Two layouts that netpbm reads and this reader refuses: the maximum on the
// size line, and the whole image on the first line. The reader still gives
// no image for them, names each, and keeps loading every file it loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "pgm.hpp"
#include "test_util.hpp"

namespace {

struct LayoutCase {
  const char* name;
  std::string text;
  PGM_ERROR error;
  int32_t width;  // for the two layouts
  int32_t height;
  int32_t maximum;
  bool ends_in_last_sample;  // read from a file
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// The text comes down a pipe, as "<(command)" gives it: nothing can be
// read twice there.
GRID* read_through_pipe(const std::string& text, PGM_REPORT* report) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  std::thread writer([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (size_t at = 0; at < text.size();) {
      const ssize_t put = write(ends[1], text.data() + at, text.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    close(ends[1]);
  });
  GRID* g =
      read_PGM_with(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), READ_OPTIONS{}, report);
  writer.join();
  close(ends[0]);
  return g;
}

// 70 x 46 levels after the size line "70 46 255": the maximum stands on
// the size line, and the reader, taking the first level for the maximum,
// runs out one sample short.
std::string maximum_on_size_line_70x46() {
  std::string text = "P2\n70 46 255\n";
  for (int i = 0; i < 70 * 46; i++)
    text += std::to_string(i * 7 % 256) + (i % 70 == 69 ? "\n" : " ");
  return text;
}

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, NamedAndStillRefused) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path("in.pgm"), c.text);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "through a pipe" : "from a file");
    PGM_REPORT r;
    GRID* g = pipe ? read_through_pipe(c.text, &r)
                   : read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &r);
    EXPECT_EQ(g, nullptr);
    free_GRID(g);
    EXPECT_EQ(r.error, c.error);
    if (c.error != PGM_MAXIMUM_ON_SIZE_LINE && c.error != PGM_ALL_ON_ONE_LINE) continue;
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.maximum, c.maximum);
    EXPECT_EQ(r.count, static_cast<uint64_t>(c.width) * static_cast<uint64_t>(c.height));
    // A pipe's last byte cannot be looked at again once the size line
    // held the maximum; the first line's own end tells it for the other.
    const bool ends = pipe && c.error == PGM_MAXIMUM_ON_SIZE_LINE ? false : c.ends_in_last_sample;
    EXPECT_EQ(r.ends_in_last_sample, ends);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layout,
    ::testing::Values(
        LayoutCase{"MaximumOnSizeLine", "P2\n3 2 255\n10 20 30\n40 50 60\n",
                   PGM_MAXIMUM_ON_SIZE_LINE, 3, 2, 255, false},
        LayoutCase{"MaximumOnSizeLineLastByteADigit", "P2\n3 2 255\n10 20 30\n40 50 60",
                   PGM_MAXIMUM_ON_SIZE_LINE, 3, 2, 255, true},
        LayoutCase{"MaximumOnSizeLine70x46", maximum_on_size_line_70x46(), PGM_MAXIMUM_ON_SIZE_LINE,
                   70, 46, 255, false},
        // One digit a sample: the file is too short for the claimed size
        // once the first sample is taken for the maximum; a pipe, which
        // is not measured, runs out of samples instead.
        LayoutCase{"MaximumOnSizeLineShortSamples", "P2\n3 2 9\n1 2 3 4 5 6\n",
                   PGM_MAXIMUM_ON_SIZE_LINE, 3, 2, 9, false},
        LayoutCase{"MaximumOnSizeLineWithComments", "P2\n# a\n# b\n2 2 15 # by hand\n1 2\n3 4\n",
                   PGM_MAXIMUM_ON_SIZE_LINE, 2, 2, 15, false},
        // Not these layouts: netpbm too would find too few samples, or a
        // word where the maximum stands.
        LayoutCase{"ThirdNumberTwoShort", "P2\n3 2 255\n100 200 300 400\n", PGM_ENDS_EARLY, 0, 0, 0,
                   false},
        LayoutCase{"ThirdWord", "P2\n3 2 x\n10 20 30\n40 50 60\n", PGM_ENDS_EARLY, 0, 0, 0, false},
        LayoutCase{"ThirdNumberWithTail", "P2\n3 2 255x\n10 20 30\n40 50 60\n", PGM_ENDS_EARLY, 0,
                   0, 0, false},
        LayoutCase{"OneSampleShortWithoutMaximum", "P2\n3 2\n255\n10 20 30 40 50\n", PGM_ENDS_EARLY,
                   0, 0, 0, false},
        LayoutCase{"OneLine", "P2 3 2 255 10 20 30 40 50 60\n", PGM_ALL_ON_ONE_LINE, 3, 2, 255,
                   false},
        LayoutCase{"OneLineLastByteADigit", "P2 3 2 255 10 20 30 40 50 60", PGM_ALL_ON_ONE_LINE, 3,
                   2, 255, true},
        LayoutCase{"OneLineMoreSamples", "P2 3 2 255 10 20 30 40 50 60 70", PGM_ALL_ON_ONE_LINE, 3,
                   2, 255, false},
        LayoutCase{"OneLineThenComments", "P2\t3 2 65535 10 20 30 40 50 60\n# by hand\n# again",
                   PGM_ALL_ON_ONE_LINE, 3, 2, 65535, false},
        LayoutCase{"OneLineEndsInComment", "P2 3 2 255 10 20 30 40 50 60 # by hand",
                   PGM_ALL_ON_ONE_LINE, 3, 2, 255, false},
        LayoutCase{"OneLineShort", "P2 3 2 255 10 20 30 40 50\n", PGM_HEADER_ENDS, 0, 0, 0, false},
        LayoutCase{"OneLineWord", "P2 3 2 255 10 20 x 40 50 60\n", PGM_HEADER_ENDS, 0, 0, 0, false},
        LayoutCase{"OneLineZeroWidth", "P2 0 2 255\n", PGM_HEADER_ENDS, 0, 0, 0, false},
        LayoutCase{"OneLineNoMaximum", "P2 1 1\n", PGM_HEADER_ENDS, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// What the reader loaded before it still loads, and as it did: a third
// number on the size line is ignored when the maximum follows on its own
// line, and a first line of many numbers is ignored before a size line.
TEST(LayoutAccepted, SameImagesAsBefore) {
  const std::string samples = "10 20 30\n40 50 60\n";
  for (const std::string& text :
       {"P2\n3 2 255\n255\n" + samples, "P2\n3 2 255 # by hand\n255\n" + samples,
        "P2 1 2 3 4 5 6 7 8\n3 2\n255\n" + samples, "P2 1 2 3 4 5 6 7 8\n# c\n3 2\n255\n" + samples,
        "P2 3 2 255 10 20 30 40 50 60\n3 2\n255\n" + samples}) {
    ScratchDir dir;
    write_file(dir.path("in.pgm"), text);
    PGM_REPORT r;
    GRID* g = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &r);
    ASSERT_NE(g, nullptr) << text << " reason " << r.error;
    EXPECT_EQ(g->width, 3);
    EXPECT_EQ(g->height, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(g->data[i][0], 10.0 * (i + 1)) << text;
    free_GRID(g);
  }
}

}  // namespace
