#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pgm.hpp"
#include "read_kernels.hpp"
#include "test_util.hpp"

namespace {

// Every case runs on every kernel, as written and with blank space
// after it: enough bytes for the vector kernels to take the samples too.
std::string padded(const std::string& text) {
  return text + std::string(100, ' ');
}

template <class Case>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Case, KernelName>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

struct ReadCase {
  const char* name;
  std::string text;
  int width;
  int height;
  std::vector<double> samples;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// The size and the samples of `c` in `g`, imaginary parts 0.
void expect_image_of(const ReadCase& c, const GRID* g) {
  EXPECT_EQ(g->width, c.width);
  EXPECT_EQ(g->height, c.height);
  for (size_t i = 0; i < c.samples.size(); i++) {
    EXPECT_EQ(g->data[i][0], c.samples[i]) << "sample " << i;
    EXPECT_EQ(g->data[i][1], 0.0) << "sample " << i;
  }
}

class ReadAccepts : public ::testing::TestWithParam<std::tuple<ReadCase, KernelName>> {};

TEST_P(ReadAccepts, LoadsSizeAndSamples) {
  const ReadCase& c = std::get<0>(GetParam());
  const KernelName& kernel = std::get<1>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  ScratchDir dir;
  for (const std::string& text : {c.text, padded(c.text)}) {
    write_file(dir.path("in.pgm"), text);
    GRID* g = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{kernel.kernel}, nullptr);
    ASSERT_NE(g, nullptr) << "padded: " << (text != c.text);
    expect_image_of(c, g);
    free_GRID(g);
  }
}

// Writes `text` to `fd` in pieces of `chunk` bytes (at most 4096, so that
// each write is whole), each once the reader has taken every byte of the
// one before: each read the reader makes then ends where a piece ends.
// Gives up once `done` is set (a reader that stopped early leaves bytes
// unread) or the reader has gone; closes `fd`, which ends the file.
void feed(int fd, const std::string& text, size_t chunk, const std::atomic<bool>* done) {
  // A reader gone gives EPIPE; SIGPIPE would end the test's process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (size_t at = 0; at < text.size() && !done->load();) {
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0) break;
    if (unread > 0) {
      sched_yield();
      continue;
    }
    const ssize_t put = write(fd, text.data() + at, std::min(chunk, text.size() - at));
    if (put <= 0) break;
    at += static_cast<size_t>(put);
  }
  close(fd);
}

// Where the reader takes a case's text from besides a file: the other end
// of a pipe, through /proc/self/fd/N as a user's "<(command)" or
// /dev/stdin gives it, or a named FIFO that a writer opens.
enum STREAM { THROUGH_PIPE, THROUGH_FIFO };

// read_PGM_with on `text` coming down a pipe or a FIFO, `chunk` bytes a
// read.
GRID* read_streamed(STREAM stream, const std::string& text, size_t chunk, READ_KERNEL how,
                    PGM_REPORT* report, const ScratchDir& dir) {
  std::atomic<bool> done{false};
  GRID* g = nullptr;
  if (stream == THROUGH_PIPE) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    std::thread writer(feed, ends[1], text, chunk, &done);
    g = read_PGM_with(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), READ_OPTIONS{how},
                      report);
    done = true;
    writer.join();
    close(ends[0]);
  } else {
    const std::string fifo = dir.path("fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) return nullptr;
    // Both opens wait for the other end: the writer's for the reader's.
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) feed(fd, text, chunk, &done);
    });
    g = read_PGM_with(fifo.c_str(), READ_OPTIONS{how}, report);
    done = true;
    writer.join();
    unlink(fifo.c_str());
  }
  return g;
}

// A pipe or a FIFO is read as a file is, to its end, whatever each read
// brings: one byte, a few, less than the vector kernels take at once, or
// the whole text.
TEST_P(ReadAccepts, ThroughAPipeAndAFifo) {
  const ReadCase& c = std::get<0>(GetParam());
  const KernelName& kernel = std::get<1>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  ScratchDir dir;
  for (const STREAM stream : {THROUGH_PIPE, THROUGH_FIFO}) {
    for (const std::string& text : {c.text, padded(c.text)}) {
      for (const size_t chunk : {1, 7, 80, 4096}) {
        SCOPED_TRACE(std::string(stream == THROUGH_PIPE ? "pipe" : "FIFO") +
                     (text != c.text ? ", padded" : "") + ", " + std::to_string(chunk) +
                     " bytes a read");
        PGM_REPORT report{};
        GRID* g = read_streamed(stream, text, chunk, kernel.kernel, &report, dir);
        ASSERT_NE(g, nullptr) << "reason " << report.error;
        EXPECT_EQ(report.error, PGM_OK);
        expect_image_of(c, g);
        free_GRID(g);
      }
    }
  }
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, ReadAccepts,
    ::testing::Combine(
        ::testing::Values(
            ReadCase{"NonSquareRowMajor",
                     "P2\n5 3\n255\n0 1 2 3 4\n5 6 7 8 9\n10 11 12 13 14\n",
                     5,
                     3,
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
            ReadCase{"NumbersAfterMagicIgnored",
                     "P2 3 2 255\n3 2\n255\n1 2 3 4 5 6\n",
                     3,
                     2,
                     {1, 2, 3, 4, 5, 6}},
            ReadCase{"ThreeCommentLines",
                     "P2\n# one\n# two\n#three\n2 1\n255\n7 8\n",
                     2,
                     1,
                     {7, 8}},
            ReadCase{"OnePerLine",
                     "P2\n4 3\n255\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
                     4,
                     3,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
            ReadCase{"AllOnOneLine",
                     "P2\n4 3\n255 1 2 3 4 5 6 7 8 9 10 11 12",
                     4,
                     3,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
            ReadCase{"CrLfAndTabs",
                     "P2\r\n# c\r\n\t2 \t2\t\r\n255\r\n1\t2\r\n3\v4\f\r\n",
                     2,
                     2,
                     {1, 2, 3, 4}},
            ReadCase{"SizeLineTailIgnored", "P2\n2 1 junk here\n255\n5 6\n", 2, 1, {5, 6}},
            // A header line of any length is one line: the end of a long comment
            // is not taken for the size line.
            ReadCase{
                "LongCommentSkippedWhole", "P2\n#" + kLong + " 9 9\n2 1\n255\n1 2\n", 2, 1, {1, 2}},
            ReadCase{"LongFirstLine", "P2" + kLong + "\n1 1\n255\n42\n", 1, 1, {42}},
            ReadCase{
                "ValuesStoredUnchanged", "P2\n4 1\n15\n300 -7 +12 0007\n", 4, 1, {300, -7, 12, 7}},
            ReadCase{"Int32Limits",
                     "P2\n2 1\n255\n2147483647 -2147483648\n",
                     2,
                     1,
                     {2147483647.0, -2147483648.0}},
            ReadCase{"TrailingDataIgnored", "P2\n2 1\n255\n1 2 3 abc # x\n", 2, 1, {1, 2}},
            // The smallest file that can hold 2 samples: "1 2" after the maximum's
            // line feed, no final line feed.
            ReadCase{"ShortestFileForItsSize", "P2\n2 1\n255\n1 2", 2, 1, {1, 2}}),
        ::testing::ValuesIn(kReadKernels)),
    case_name<ReadCase>);

struct RejectCase {
  const char* name;
  std::string text;
};
void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadRejects : public ::testing::TestWithParam<std::tuple<RejectCase, KernelName>> {};

TEST_P(ReadRejects, YieldsNoImage) {
  const RejectCase& c = std::get<0>(GetParam());
  const KernelName& kernel = std::get<1>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  ScratchDir dir;
  for (const std::string& text : {c.text, padded(c.text)}) {
    write_file(dir.path("in.pgm"), text);
    EXPECT_EQ(read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{kernel.kernel}, nullptr),
              nullptr)
        << "padded: " << (text != c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadRejects,
    ::testing::Combine(
        ::testing::Values(
            RejectCase{"Empty", ""}, RejectCase{"RawMagic", "P5\n2 1\n255\n\x01\x02"},
            RejectCase{"LowerCaseMagic", "p2\n1 1\n255\n0\n"}, RejectCase{"MagicCut", "P"},
            RejectCase{"OnlyMagicLine", "P2"}, RejectCase{"EndInComments", "P2\n# a\n# b\n"},
            RejectCase{"EndInCommentNoLineFeed", "P2\n# a"},
            RejectCase{"SizeOnTwoLines", "P2\n2\n1\n255\n1 2\n"},
            RejectCase{"SizeNotNumbers", "P2\n2 x\n255\n1 2\n"},
            RejectCase{"ZeroWidth", "P2\n0 1\n255\n1\n"},
            RejectCase{"NegativeHeight", "P2\n1 -1\n255\n1\n"},
            RejectCase{"SizeOutOfRange", "P2\n2147483648 1\n255\n1\n"},
            RejectCase{"MaximumMissing", "P2\n1 1\n"},
            RejectCase{"MaximumNotInteger", "P2\n1 1\nabc 5\n"},
            RejectCase{"MaximumWithTail", "P2\n1 1\n255x 5\n"},
            RejectCase{"SampleWithTail", "P2\n2 1\n255\n1 12x\n"},
            RejectCase{"SampleFraction", "P2\n2 1\n255\n1 1.5\n"},
            RejectCase{"SampleSignOnly", "P2\n2 1\n255\n1 -\n"},
            RejectCase{"CommentAfterSize", "P2\n2 1\n# late\n255\n1 2\n"},
            RejectCase{"CommentAmongSamples", "P2\n2 1\n255\n1\n# late\n2\n"},
            RejectCase{"TenOfTwelve", "P2\n4 3\n255\n1 2 3 4 5 6 7 8 9 10                 \n"},
            RejectCase{"SampleAboveInt32", "P2\n2 1\n255\n1 2147483648\n"},
            RejectCase{"SampleBelowInt32", "P2\n2 1\n255\n1 -2147483649\n"},
            RejectCase{"NulInSample", std::string("P2\n2 1\n255\n1 2\0 3\n", 18)},
            RejectCase{"HugeClaim", "P2\n2000000000 2000000000\n255\n1 2 3\n"},
            RejectCase{"LargeClaim", "P2\n100000 100000\n255\n1 2 3\n"},
            RejectCase{"SizeOverflowsBytes", "P2\n2147483647 2147483647\n255\n0\n"}),
        ::testing::ValuesIn(kReadKernels)),
    case_name<RejectCase>);

class ReadOn : public ::testing::TestWithParam<KernelName> {
 protected:
  void SetUp() override { SKIP_UNLESS_AVAILABLE(GetParam()); }
  GRID* read(const std::string& file) {
    return read_PGM_with(file.c_str(), READ_OPTIONS{GetParam().kernel}, nullptr);
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ReadOn, ::testing::ValuesIn(kReadKernels),
                         [](const ::testing::TestParamInfo<KernelName>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadPaths, MissingFileAndDirectoryYieldNoImage) {
  ScratchDir dir;
  EXPECT_EQ(read_PGM(dir.path("absent.pgm").c_str()), nullptr);
  EXPECT_EQ(read_PGM(dir.dir.c_str()), nullptr);
  EXPECT_EQ(read_PGM(nullptr), nullptr);
}

// Files larger than the reader's buffer, with tokens of every length, so
// that numbers and runs of white space straddle the buffer's refills.
TEST_P(ReadOn, TokensAcrossBufferBoundaries) {
  const int w = 517, h = 409;
  std::vector<int> levels(static_cast<size_t>(w) * h);
  uint32_t x = 12345;
  std::string text = "P2\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
  for (size_t i = 0; i < levels.size(); i++) {
    x = x * 1103515245u + 12345u;
    // One to ten digits, with and without a sign.
    const int values[] = {7,      42,      255,      65535, -1234567, 2147483647,
                          123456, 9999999, 12345678, 0,     31,       -2147483647};
    const int digits = static_cast<int>(x >> 27) % 12;
    levels[i] = values[digits];
    text += std::string(1 + (x >> 20) % 5, (x >> 16) & 1 ? ' ' : '\n');
    text += std::to_string(levels[i]);
  }
  ScratchDir dir;
  write_file(dir.path("big.pgm"), text);
  GRID* g = read(dir.path("big.pgm"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->width, w);
  EXPECT_EQ(g->height, h);
  for (size_t i = 0; i < levels.size(); i++) {
    ASSERT_EQ(g->data[i][0], levels[i]) << "sample " << i;
    ASSERT_EQ(g->data[i][1], 0.0) << "sample " << i;
  }
  free_GRID(g);
}

// Cutting a valid file anywhere must give no image or a well-formed one,
// never a crash; cut before the last sample it must give no image.
TEST_P(ReadOn, EveryPrefix) {
  const std::string& full = kSmallPgm;
  const size_t samples_end = full.size() - 1;  // without the final line feed
  ScratchDir dir;
  for (size_t n = 0; n < full.size(); n++) {
    write_file(dir.path("cut.pgm"), full.substr(0, n));
    GRID* g = read(dir.path("cut.pgm"));
    if (n + 1 < samples_end) {
      EXPECT_EQ(g, nullptr) << "prefix of " << n << " bytes";
    } else {
      // "... 50 6" is a complete file whose last sample is 6.
      ASSERT_NE(g, nullptr) << "prefix of " << n << " bytes";
      EXPECT_EQ(g->data[5][0], n + 1 == samples_end ? 6.0 : 60.0);
    }
    free_GRID(g);
  }
}

TEST(NewGrid, RefusesImpossibleSizes) {
  EXPECT_EQ(new_GRID(0, 5), nullptr);
  EXPECT_EQ(new_GRID(5, -1), nullptr);
  EXPECT_EQ(new_GRID(INT32_MAX, INT32_MAX), nullptr);
  GRID* g = new_GRID(5, 3);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->width, 5);
  EXPECT_EQ(g->height, 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g->data) % 64, 0u);
  free_GRID(g);
}

}  // namespace
