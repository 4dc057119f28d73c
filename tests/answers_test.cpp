#include "answers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ReadWord, WordsAcrossAnyWhiteSpaceAndOfAnyLength) {
  const std::string longest(5000, 'p');
  std::string text = "  first\n\n\tsecond  " + longest + "\r\nlast";
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w{};
  std::vector<std::string> words;
  while (read_word(in, &w)) words.push_back(std::string(w.text, w.length));
  EXPECT_EQ(words, (std::vector<std::string>{"first", "second", longest, "last"}));
  free_word(&w);
  fclose(in);
}

TEST(ReadWord, NulInsideWordIsNotWholeText) {
  std::string text("ab\0cd ok", 8);
  FILE* in = fmemopen(&text[0], text.size(), "r");
  WORD w{};
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_EQ(w.length, 5u);
  EXPECT_FALSE(whole_text(&w));
  ASSERT_TRUE(read_word(in, &w));
  EXPECT_TRUE(whole_text(&w));
  free_word(&w);
  fclose(in);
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

}  // namespace
