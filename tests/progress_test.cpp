// Progress of a long run: the reader's and writer's calls back, and a long
// run whose standard error is not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_util.hpp"

namespace {

// ---- The reader and the writer call back ----------------------------------

struct Call {
  uint64_t done;
  uint64_t total;
};

void record(void* calls, uint64_t done, uint64_t total) {
  static_cast<std::vector<Call>*>(calls)->push_back({done, total});
}

// A plain PGM text of width x height levels that crosses many of the
// reader's 256 KiB chunks.
std::string levels_text(int width, int height) {
  std::string text = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; i++) {
    text += std::to_string(i * 37 % 256);
    text += i % 16 == 15 ? '\n' : ' ';
  }
  return text;
}

bool same_samples(const GRID* a, const GRID* b) {
  return a->width == b->width && a->height == b->height &&
         memcmp(a->data, b->data, sizeof a->data[0] * a->width * a->height) == 0;
}

// Every chunk is told, the bytes so far only grow and end at the file's
// length, which is the total; the image and the report are
// read_PGM_with's. From a pipe the total is not known.
TEST(ProgressCalls, ReaderTellsEveryChunk) {
  ScratchDir dir;
  const std::string text = levels_text(900, 400);  // about 1.4 MB
  write_file(dir.path("in.pgm"), text);
  PGM_REPORT plain_report{};
  GRID* plain = read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{}, &plain_report);
  ASSERT_NE(plain, nullptr);

  std::vector<Call> calls;
  const PROGRESS progress{record, &calls};
  PGM_REPORT report{};
  GRID* watched =
      read_PGM_with(dir.path("in.pgm").c_str(), READ_OPTIONS{READ_FASTEST, &progress}, &report);
  ASSERT_NE(watched, nullptr);
  EXPECT_TRUE(same_samples(plain, watched));
  EXPECT_EQ(report.largest_magnitude, plain_report.largest_magnitude);
  const uint64_t chunk = uint64_t{1} << 18;
  ASSERT_EQ(calls.size(), (text.size() + chunk - 1) / chunk);
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(calls[i].total, text.size());
    EXPECT_EQ(calls[i].done, i + 1 < calls.size() ? (i + 1) * chunk : text.size());
  }
  free_GRID(watched);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < text.size();) {
      const ssize_t put = write(ends[1], text.data() + at, text.size() - at);
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    close(ends[1]);
  });
  calls.clear();
  watched = read_PGM_with(("/proc/self/fd/" + std::to_string(ends[0])).c_str(),
                          READ_OPTIONS{READ_FASTEST, &progress}, &report);
  writer.join();
  close(ends[0]);
  ASSERT_NE(watched, nullptr);
  EXPECT_TRUE(same_samples(plain, watched));
  ASSERT_FALSE(calls.empty());
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(calls[i].total, 0u);
    if (i > 0) {
      EXPECT_GT(calls[i].done, calls[i - 1].done);
    }
  }
  EXPECT_EQ(calls.back().done, text.size());
  free_GRID(watched);
  free_GRID(plain);
}

// A file that fails to load is still read up to where it fails, and told.
TEST(ProgressCalls, ReaderTellsUpToAFailure) {
  ScratchDir dir;
  std::string text = levels_text(900, 400);
  text[text.size() / 2] = 'x';
  write_file(dir.path("bad.pgm"), text);
  std::vector<Call> calls;
  const PROGRESS progress{record, &calls};
  PGM_REPORT report{};
  EXPECT_EQ(
      read_PGM_with(dir.path("bad.pgm").c_str(), READ_OPTIONS{READ_FASTEST, &progress}, &report),
      nullptr);
  EXPECT_EQ(report.error, PGM_BAD_SAMPLE);
  ASSERT_FALSE(calls.empty());
  EXPECT_GE(calls.back().done, text.size() / 2);
  EXPECT_LT(calls.back().done, text.size());
}

// The writer tells every block it has written, the last one at the file's
// length, which is the total from the first call on; the file is
// write_PGM_with's, byte for byte.
TEST(ProgressCalls, WriterTellsEveryBlock) {
  ScratchDir dir;
  const int width = 600, height = 400;  // 16,000 lines: four blocks
  std::vector<double> re(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < re.size(); i++) re[i] = static_cast<double>(i * 7919 % 1000) - 300.0;
  GRID* g = grid_of(width, height, re);
  WRITE_REPORT report{};
  ASSERT_TRUE(
      write_PGM_with(dir.path("plain.pgm").c_str(), g, 'r', 1, WRITE_OPTIONS{0.0}, &report));
  std::vector<Call> calls;
  const PROGRESS progress{record, &calls};
  ASSERT_TRUE(write_PGM_with(dir.path("watched.pgm").c_str(), g, 'r', 1,
                             WRITE_OPTIONS{0.0, WRITE_FASTEST, &progress}, &report));
  const std::string plain = read_file(dir.path("plain.pgm"));
  EXPECT_EQ(read_file(dir.path("watched.pgm")), plain);
  ASSERT_EQ(calls.size(), 4u);
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(calls[i].total, plain.size());
    if (i > 0) {
      EXPECT_GT(calls[i].done, calls[i - 1].done);
    }
  }
  EXPECT_EQ(calls.back().done, plain.size());
  free_GRID(g);
}

// ---- A long run without a terminal ----------------------------------------

// A 4096 x 4096 image (see AtTerminalLong in terminal_test.cpp for one at a
// terminal), run with standard error going to a file: nothing at all on it,
// and the transcript is the dialogue alone.
TEST(ProgressRun, NothingOnStandardErrorWhenItIsNoTerminal) {
  ScratchDir dir;
  {
    FILE* f = fopen(dir.path("big.pgm").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("P2\n4096 4096\n255\n", f);
    const std::string line = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
    for (int i = 0; i < 4096 * 4096 / 16; i++) fputs(line.c_str(), f);
    ASSERT_EQ(fclose(f), 0);
  }
  const RunResult r = run_program(dir.dir, "big.pgm 1 0.6 out.pgm\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: \nPGM slika uspješno učitana:\n"
            "  širina = 4096\n  visina = 4096\n\nUnesite vrstu filtra (1-low | 2-high | "
            "3-butterworth): \n1\nUnesite graničnu frekvenciju: \nIme izlazne PGM datoteka: "
            "\nSlika uspješno snimljena!\n\n");
}

}  // namespace
