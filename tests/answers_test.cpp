#include "answers.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The words read_word gives for `text`, each with whether it is whole.
std::vector<std::pair<std::string, bool>> words_of(std::string text) {
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w;
  std::vector<std::pair<std::string, bool>> words;
  if (!new_word(&w)) return words;
  while (read_word(in, &w)) words.emplace_back(std::string(w.text, w.length), whole_text(&w));
  free_word(&w);
  fclose(in);
  return words;
}

TEST(ReadWord, WordsAcrossAnyWhiteSpaceAndOfAnyLength) {
  const std::string longest(5000, 'p');
  std::string text = "  first\n\n\tsecond  " + longest + "\r\nlast";
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w;
  ASSERT_TRUE(new_word(&w));
  std::vector<std::string> words;
  while (read_word(in, &w)) words.push_back(std::string(w.text, w.length));
  EXPECT_EQ(words, (std::vector<std::string>{"first", "second", longest, "last"}));
  free_word(&w);
  fclose(in);
}

TEST(ReadWord, NulInsideWordIsNotWholeText) {
  std::string text("ab\0cd ok", 8);
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w;
  ASSERT_TRUE(new_word(&w));
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_EQ(w.length, 5u);
  EXPECT_FALSE(whole_text(&w));
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_TRUE(whole_text(&w));
  free_word(&w);
  fclose(in);
}

// A word longer than the cap is read to its end and dropped: the words
// after it come out as typed, and it never passes for an answer.
TEST(ReadWord, CapKeepsWordsUpTo64KiB) {
  const std::string at_cap(kWordLimit, '7');
  const std::string over(kWordLimit + 1, 'x');
  const std::string far_over(3 * kWordLimit + 5, 'y');
  using Words = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(words_of(at_cap + " next"), (Words{{at_cap, true}, {"next", true}}));
  EXPECT_EQ(words_of(over + "\nnext"),
            (Words{{std::string(kWordLimit, 'x'), false}, {"next", true}}));
  EXPECT_EQ(words_of("a " + far_over), (Words{{"a", true}, {std::string(kWordLimit, 'y'), false}}));
}

// The next answer after a dropped word starts clean, and the end of input
// after it is still the end.
TEST(ReadWord, StateAfterCutWord) {
  std::string text = std::string(kWordLimit + 10, 'z') + " 5";
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w;
  ASSERT_TRUE(new_word(&w));
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_TRUE(w.too_long);
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_FALSE(w.too_long);
  EXPECT_STREQ(w.text, "5");
  EXPECT_EQ(w.ended_by, EOF);
  EXPECT_FALSE(read_word(in, &w));
  EXPECT_EQ(w.read_errno, 0);
  free_word(&w);
  fclose(in);
}

TEST(ReadWord, ReadErrorIsReported) {
  // Reading a folder's descriptor fails with EISDIR.
  const int fd = open("/", O_RDONLY);
  ASSERT_GE(fd, 0);
  FILE* in = fdopen(fd, "r");
  ASSERT_NE(in, nullptr);
  WORD w;
  ASSERT_TRUE(new_word(&w));
  EXPECT_FALSE(read_word(in, &w));
  EXPECT_TRUE(ferror(in));
  EXPECT_EQ(w.read_errno, EISDIR);
  free_word(&w);
  fclose(in);
}

// A stream that gives "ou" and then fails, as a terminal can after a
// hang-up: the cut word must not be taken for an answer.
ssize_t cut_then_fail(void* cookie, char* buf, size_t size) {
  int* calls = static_cast<int*>(cookie);
  if ((*calls)++ == 0 && size >= 2) {
    memcpy(buf, "ou", 2);
    return 2;
  }
  errno = EIO;
  return -1;
}

TEST(ReadWord, ReadErrorInsideAWordIsNoAnswer) {
  int calls = 0;
  cookie_io_functions_t io{cut_then_fail, nullptr, nullptr, nullptr};
  FILE* in = fopencookie(&calls, "r", io);
  ASSERT_NE(in, nullptr);
  WORD w;
  ASSERT_TRUE(new_word(&w));
  EXPECT_FALSE(read_word(in, &w));
  EXPECT_EQ(w.read_errno, EIO);
  free_word(&w);
  fclose(in);
}

// What read_rest_of_line collects after the first word of `text`.
std::string rest_after_first(std::string text, bool* cut = nullptr) {
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w;
  LINE_REST rest{};
  if (new_word(&w) && read_word(in, &w)) read_rest_of_line(in, &w, &rest);
  free_word(&w);
  fclose(in);
  if (cut) *cut = rest.cut;
  return std::string(rest.text, rest.length);
}

TEST(RestOfLine, WordsUpToTheLineFeed) {
  const std::pair<const char*, const char*> cases[] = {
      {"my out.pgm\n", "out.pgm"},
      {"my  out.pgm \t x \r\nnext line", "out.pgm x"},
      {"my\nout.pgm", ""},
      {"my", ""},
      {"my \n", ""},
      {"my\r\nout.pgm", ""},
      {"my a b c", "a b c"},
  };
  for (const auto& c : cases) EXPECT_EQ(rest_after_first(c.first), c.second) << c.first;
  // More than the buffer holds: as much as fits, and the mark that more
  // stood there.
  bool cut = false;
  const std::string words = "my " + std::string(200, 'a') + " " + std::string(100, 'b');
  EXPECT_EQ(rest_after_first(words, &cut), std::string(200, 'a') + " " + std::string(54, 'b'));
  EXPECT_TRUE(cut);
  EXPECT_EQ(rest_after_first("my " + std::string(255, 'c') + "\n", &cut), std::string(255, 'c'));
  EXPECT_FALSE(cut);
}

// A pipe that stays open with no line feed: only what is there is read, and
// nothing waits for more.
TEST(RestOfLine, NeverWaitsOnAnOpenPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char typed[] = "my out.pgm more";
  ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  FILE* in = fdopen(fds[0], "r");
  WORD w;
  ASSERT_TRUE(new_word(&w));
  // A blocked read would end the test process here instead of hanging it.
  alarm(20);
  ASSERT_TRUE(read_word(in, &w));
  LINE_REST rest{};
  read_rest_of_line(in, &w, &rest);
  alarm(0);
  EXPECT_STREQ(rest.text, "out.pgm more");
  // What arrives later is still there for whoever reads next.
  ASSERT_EQ(write(fds[1], " late\n", 6), 6);
  close(fds[1]);
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_STREQ(w.text, "late");
  free_word(&w);
  fclose(in);
}

TEST(DecimalComma, OneCommaAndNoPointBecomesAPoint) {
  const std::pair<const char*, const char*> cases[] = {
      {"0,5", "0.5"},     {",5", ".5"},       {"5,", "5."},   {"-1,5e3", "-1.5e3"}, {"0.5", "0.5"},
      {"1,2,3", "1,2,3"}, {"1,5.0", "1,5.0"}, {"abc", "abc"}, {",", "."},           {"2", "2"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    WORD w{&text[0], text.size(), false, ' ', 0};
    decimal_comma_to_point(&w);
    EXPECT_EQ(text, c.second) << c.first;
  }
}

// A comma answer means exactly what the same answer with a point means, and
// one the prompt would refuse stays refused.
TEST(DecimalComma, ReadAsThePointWouldBe) {
  const char* const pairs[][2] = {{"0,5", "0.5"},     {"2,7", "2.7"}, {"-0,25", "-0.25"},
                                  {"1,5e1", "1.5e1"}, {"0,1", "0.1"}, {"3,999", "3.999"}};
  for (const auto& p : pairs) {
    std::string text = p[0];
    WORD w{&text[0], text.size(), false, ' ', 0};
    decimal_comma_to_point(&w);
    float with_comma = -7, with_point = -9;
    EXPECT_TRUE(cutoff_from_word(text.c_str(), &with_comma)) << p[0];
    EXPECT_TRUE(cutoff_from_word(p[1], &with_point)) << p[1];
    EXPECT_EQ(with_comma, with_point) << p[0];
    EXPECT_EQ(choice_from_word(text.c_str()), choice_from_word(p[1])) << p[0];
  }
  for (const char* refused : {"1,2,3", "0,5x", "1,5.0", ",", "0,,5"}) {
    std::string text = refused;
    WORD w{&text[0], text.size(), false, ' ', 0};
    decimal_comma_to_point(&w);
    float v = 0;
    EXPECT_FALSE(cutoff_from_word(text.c_str(), &v)) << refused;
    EXPECT_EQ(choice_from_word(text.c_str()), 0) << refused;
  }
}

TEST(Choice, TruncatedSinglePrecisionOrZero) {
  const std::pair<const char*, int32_t> cases[] = {{"1", 1},
                                                   {"2.7", 2},
                                                   {"3.999", 3},
                                                   {"0.9", 0},
                                                   {"-1", -1},
                                                   {"4", 4},
                                                   {"-0.5", 0},
                                                   {"+2", 2},
                                                   {"2e0", 2},
                                                   {"0x1p1", 2},
                                                   {"abc", 0},
                                                   {"2x", 0},
                                                   {"", 0},
                                                   {"1e10", 0},
                                                   {"-1e10", 0},
                                                   {"nan", 0},
                                                   {"inf", 0},
                                                   {"-inf", 0},
                                                   {"1e50", 0},
                                                   // Read as a float, 2.9999999999 is 3.
                                                   {"2.9999999999", 3},
                                                   {"-2147483648", INT32_MIN},
                                                   {"2147483647", 0}};
  for (const auto& c : cases) EXPECT_EQ(choice_from_word(c.first), c.second) << c.first;
}

TEST(Cutoff, NumbersAndInfinitiesNotNaN) {
  const std::pair<const char*, float> good[] = {
      {"0.1", 0.1f},       {"-3", -3.0f},      {"0", 0.0f},    {"inf", INFINITY},
      {"-inf", -INFINITY}, {"1e50", INFINITY}, {"1e-50", 0.0f}};
  for (const auto& c : good) {
    float v = 123;
    EXPECT_TRUE(cutoff_from_word(c.first, &v)) << c.first;
    EXPECT_EQ(v, c.second) << c.first;
  }
  for (const char* bad : {"x", "0.1x", "nan", "-nan", "", " 1"}) {
    float v = 123;
    EXPECT_FALSE(cutoff_from_word(bad, &v)) << bad;
    EXPECT_EQ(v, 123.0f) << bad;
  }
}

TEST(Order, WholeDecimalInt32) {
  const std::pair<const char*, int32_t> good[] = {{"2", 2},
                                                  {"-3", -3},
                                                  {"+1", 1},
                                                  {"0", 0},
                                                  {"007", 7},
                                                  {"2147483647", INT32_MAX},
                                                  {"-2147483648", INT32_MIN}};
  for (const auto& c : good) {
    int32_t v = 99;
    EXPECT_TRUE(order_from_word(c.first, &v)) << c.first;
    EXPECT_EQ(v, c.second) << c.first;
  }
  for (const char* bad :
       {"2.5", "x", "99999999999", "2147483648", "-2147483649", "", "-", "2e0", "0x2"}) {
    int32_t v = 99;
    EXPECT_FALSE(order_from_word(bad, &v)) << bad;
  }
}

// Why each prompt refuses a word, and that it refuses exactly what its
// parser does not take: a word the parser takes is never called refused,
// and a refused one always gets a reason.
TEST(Refusal, ReasonsAgreeWithTheParsers) {
  struct Case {
    const char* text;  // as the prompt reads it (the comma already a point for choice and cutoff)
    REFUSAL choice, cutoff, order;
  };
  const Case cases[] = {
      {"1", REFUSED_NONE, REFUSED_NONE, REFUSED_NONE},
      {"3.999", REFUSED_NONE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"2e0", REFUSED_NONE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"4", REFUSED_NOT_A_CHOICE, REFUSED_NONE, REFUSED_NONE},
      {"0.9", REFUSED_NOT_A_CHOICE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"-0.5", REFUSED_NOT_A_CHOICE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"-1", REFUSED_NOT_A_CHOICE, REFUSED_NONE, REFUSED_NONE},
      {"1e10", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"inf", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"-inf", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_NOT_WHOLE},
      {"2147483647", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_NONE},
      {"2147483648", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_OUT_OF_RANGE},
      // As a float -2147483649 is -2^31, in range.
      {"-2147483649", REFUSED_NOT_A_CHOICE, REFUSED_NONE, REFUSED_OUT_OF_RANGE},
      {"+99999999999", REFUSED_OUT_OF_RANGE, REFUSED_NONE, REFUSED_OUT_OF_RANGE},
      {"2,5", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_WHOLE},
      {"nan", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER},
      {"abc", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER},
      {"2x", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER},
      {"-", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER},
      {"", REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER, REFUSED_NOT_A_NUMBER},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const WORD w{&text[0], text.size(), false, ' ', 0};
    EXPECT_EQ(choice_refusal(&w), c.choice) << c.text;
    EXPECT_EQ(cutoff_refusal(&w), c.cutoff) << c.text;
    EXPECT_EQ(order_refusal(&w), c.order) << c.text;
    const int32_t choice = choice_from_word(c.text);
    EXPECT_EQ(c.choice == REFUSED_NONE, choice >= 1 && choice <= 3) << c.text;
    float cutoff = 0;
    EXPECT_EQ(c.cutoff == REFUSED_NONE, cutoff_from_word(c.text, &cutoff)) << c.text;
    int32_t order = 0;
    EXPECT_EQ(c.order == REFUSED_NONE, order_from_word(c.text, &order)) << c.text;
  }
  // What was cut or holds a NUL is refused before its text is read: "1"
  // would be a good answer to every prompt.
  std::string one("1\0", 2);
  const WORD nul{&one[0], 2, false, ' ', 0};
  const WORD cut{&one[0], 1, true, ' ', 0};
  for (const WORD* w : {&nul, &cut}) {
    const REFUSAL expected = w->too_long ? REFUSED_TOO_LONG : REFUSED_HOLDS_NUL;
    EXPECT_EQ(choice_refusal(w), expected);
    EXPECT_EQ(cutoff_refusal(w), expected);
    EXPECT_EQ(order_refusal(w), expected);
  }
}

// Where the comma stood, so that a refusal shows the answer as typed.
TEST(DecimalComma, ReturnsWhereTheCommaStood) {
  std::string text = "0,5";
  WORD w{&text[0], text.size(), false, ' ', 0};
  EXPECT_EQ(decimal_comma_to_point(&w), &text[1]);
  std::string two = "1,2,3";
  WORD w2{&two[0], two.size(), false, ' ', 0};
  EXPECT_EQ(decimal_comma_to_point(&w2), nullptr);
}

}  // namespace
