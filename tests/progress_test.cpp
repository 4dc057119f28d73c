// Progress of a long run: the reader's and writer's calls back, the line the
// console draws from them (on a clock of the test's own), and a long run
// whose standard error is not a terminal.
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

#include "progress_line.hpp"
#include "prompts.hpp"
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

// ---- The line, on a clock of the test's own -------------------------------

double fake_now = 0.0;
double fake_clock() {
  return fake_now;
}

// What a terminal shows of one line that began as `before`, after `bytes`:
// characters (UTF-8, one column each) replace what stands at the cursor,
// a backspace moves it one column back. Anything else a terminal would act
// on fails the test, since the line must need nothing else.
struct Screen {
  std::vector<std::string> cells;
  size_t cursor = 0;
};

Screen shown_after(const std::string& before, const std::string& bytes) {
  Screen s;
  const std::string all = before + bytes;
  for (size_t i = 0; i < all.size();) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    if (c == '\b') {
      EXPECT_GT(s.cursor, 0u) << "a backspace at the start of the line";
      if (s.cursor > 0) s.cursor--;
      i++;
      continue;
    }
    EXPECT_GE(c, 0x20) << "a control byte " << static_cast<int>(c);
    size_t n = 1;
    while (i + n < all.size() && (static_cast<unsigned char>(all[i + n]) & 0xC0) == 0x80) n++;
    if (s.cursor == s.cells.size()) s.cells.emplace_back();
    s.cells[s.cursor++] = all.substr(i, n);
    i += n;
  }
  return s;
}

// The line's text, trailing blanks left out (they show as nothing).
std::string text_of(const Screen& s) {
  std::string t;
  for (const std::string& c : s.cells) t += c;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A PROGRESS_LINE writing into memory.
struct Drawn {
  explicit Drawn(size_t columns) {
    screen = open_memstream(&bytes, &size);
    line = progress_line_on(screen, columns, fake_clock);
    fake_now = 100.0;
  }
  ~Drawn() {
    fclose(screen);
    free(bytes);
  }
  std::string so_far() {
    fflush(screen);
    return std::string(bytes, size);
  }
  FILE* screen;
  char* bytes = nullptr;
  size_t size = 0;
  PROGRESS_LINE line;
};

const std::string kPrompt = "PGM datoteka za učitati: ";

// A stage that reports: nothing for its first second, then the words and
// the figure after the prompt, redrawn only when the figure changes, and at
// the end taken back so that the prompt stands alone with the cursor after
// it, as before the stage.
TEST(ProgressLine, DrawnAfterTheDelayAndTakenBack) {
  Drawn d(80);
  progress_begin(&d.line, "Učitavam sliku…", false);
  fake_now += 0.5;
  progress_report(&d.line, 10, 100);
  fake_now += 0.49;
  progress_report(&d.line, 20, 100);
  EXPECT_EQ(d.so_far(), "");  // under a second
  fake_now += 0.02;
  progress_report(&d.line, 45, 100);
  EXPECT_EQ(text_of(shown_after(kPrompt, d.so_far())), kPrompt + "Učitavam sliku… 45 %");
  const size_t drawn = d.so_far().size();
  progress_report(&d.line, 45, 100);  // the same figure: nothing is written
  fake_now += 1.0;
  progress_report(&d.line, 459, 1000);
  EXPECT_EQ(d.so_far().size(), drawn);
  progress_report(&d.line, 7, 7);
  EXPECT_EQ(text_of(shown_after(kPrompt, d.so_far())), kPrompt + "Učitavam sliku… 100 %");
  progress_end(&d.line);
  const Screen after = shown_after(kPrompt, d.so_far());
  EXPECT_EQ(text_of(after), "PGM datoteka za učitati:");  // its blank shows as nothing
  EXPECT_EQ(after.cursor, 25u);                           // after the prompt's blank
  EXPECT_EQ(d.so_far().find_first_of("\r\n\x1b"), std::string::npos);
}

// The figures as a stage's total gives them, each on the line that the one
// before left, and the line's text for each.
TEST(ProgressLine, FiguresAndWordsAlone) {
  struct Case {
    uint64_t done, total;
    const char* shown;
  };
  const Case cases[] = {
      {0, 100, "Snimam sliku… 0 %"},
      {99, 1000, "Snimam sliku… 9 %"},
      {999, 1000, "Snimam sliku… 99 %"},
      {5000, 1000, "Snimam sliku… 100 %"},  // the file grew while it was read
      {uint64_t{3} << 60, uint64_t{1} << 63, "Snimam sliku… 37 %"},  // no overflow
      {12345, 0, "Snimam sliku…"},  // no total known: the words alone
      {1, 3, "Snimam sliku… 33 %"},
  };
  Drawn d(80);
  progress_begin(&d.line, "Snimam sliku…", false);
  fake_now += 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    progress_report(&d.line, c.done, c.total);
    EXPECT_EQ(text_of(shown_after("", d.so_far())), c.shown);
  }
  progress_end(&d.line);
  EXPECT_EQ(text_of(shown_after("", d.so_far())), "");
}

// A stage that cannot report is announced at once when it is expected to
// be long, or when the run has already worked long enough that it adds up
// to the delay; not when it is too short to be read, and a stage that
// drew nothing writes nothing when it ends.
TEST(ProgressLine, AnnouncedWhenTheWaitAddsUp) {
  struct Case {
    const char* name;
    double worked;  // seconds of a reported stage before it, which drew nothing
    double expected;
    bool shown;
  };
  const Case cases[] = {
      {"LongOnItsOwn", 0.0, 1.2, true},
      {"ShortOnItsOwn", 0.0, 0.5, false},
      {"ShortAfterLongWork", 0.95, 0.1, true},
      {"TooShortToRead", 0.99, 0.05, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawn d(80);
    progress_begin(&d.line, "Učitavam sliku…", false);
    fake_now += c.worked;
    progress_end(&d.line);
    progress_announce(&d.line, "Računam spektar…", true, c.expected);
    EXPECT_EQ(text_of(shown_after("1", d.so_far())), c.shown ? "1 Računam spektar…" : "1");
    fake_now += 5.0;
    progress_end(&d.line);
    if (!c.shown) {
      EXPECT_EQ(d.so_far(), "");
    }
    const Screen after = shown_after("1", d.so_far());
    EXPECT_EQ(text_of(after), "1");
    EXPECT_EQ(after.cursor, 1u);
  }
}

// A terminal too narrow for the line after the widest prompt gets none:
// a line that wraps could not be taken back.
TEST(ProgressLine, NoneWhereItWouldWrap) {
  size_t widest = 0;
  for (const PROMPT& p : kPrompts) {
    const std::string line = std::string(p.text).substr(std::string(p.text).rfind('\n') + 1);
    size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    widest = std::max(widest, columns);
  }
  const std::string words = "Učitavam sliku…";  // 15 columns, then " 100 %"
  for (const size_t columns : {widest + 1 + 15 + 6, widest + 1 + 15 + 5, widest, size_t{0}}) {
    SCOPED_TRACE(columns);
    Drawn d(columns);
    progress_begin(&d.line, words.c_str(), false);
    fake_now += 3.0;
    progress_report(&d.line, 1, 1);
    const bool fits = columns >= widest + 1 + 15 + 6;
    EXPECT_EQ(text_of(shown_after("", d.so_far())), fits ? words + " 100 %" : "");
    progress_end(&d.line);
    EXPECT_EQ(text_of(shown_after("", d.so_far())), "");
  }
}

// On a stream that is not a terminal the line is never drawn, whatever the
// clock says.
TEST(ProgressLine, NothingOnAFile) {
  ScratchDir dir;
  FILE* file = fopen(dir.path("err").c_str(), "w");
  ASSERT_NE(file, nullptr);
  PROGRESS_LINE line = progress_line_at(file, stdout);
  EXPECT_EQ(line.screen, nullptr);
  progress_begin(&line, "Učitavam sliku…", false);
  progress_report(&line, 1, 2);
  progress_announce(&line, "Računam spektar…", false, 100.0);
  progress_end(&line);
  fclose(file);
  EXPECT_EQ(read_file(dir.path("err")), "");
}

// ---- A long run without a terminal ----------------------------------------

// A 4096 x 4096 image, whose transforms are announced at a terminal (see
// AtTerminalLong in terminal_test.cpp), run with standard error going to a
// file: nothing at all on it, and the transcript is the dialogue alone.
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
