// Every vector kernel, and the portable loop in the other byte order, must
// give what the portable one gives: the same image, bit for bit, and the
// same report, on files that are mostly plain samples with now and then
// something the vector kernels must hand back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "pgm.hpp"
#include "read_kernels.hpp"
#include "test_util.hpp"

namespace {

// One sample's text: mostly a plain level, sometimes a sign, a long or
// out-of-range number, leading zeros, or a byte that is no number at all.
std::string token(RNG* r, uint32_t oddness) {
  const uint32_t k = r->below(1000);
  if (k < oddness) {
    static const std::string odd[] = {
        "-7", "+12", "2147483647", "2147483648", "-2147483648", "0000000000042",
        "1x", "#",   "1.5",        "",           "\x80",        {'\0'}};
    return odd[r->below(sizeof odd / sizeof odd[0])];
  }
  if (k < 3 * oddness) return std::to_string(r->next() % 100000000);
  return std::to_string(r->below(256));
}

std::string separator(RNG* r) {
  const uint32_t k = r->below(100);
  if (k < 80) return " ";
  if (k < 90) return "\n";
  if (k < 97) return std::string(1, kSpaces[r->below(6)]);
  return std::string(1 + r->below(80), kSpaces[r->below(6)]);
}

// A file claiming width * height samples that holds about `have` of them.
std::string random_file(RNG* r, int width, int height, uint64_t have, uint32_t oddness) {
  std::string s = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (uint64_t i = 0; i < have; i++) s += token(r, oddness) + separator(r);
  if (r->below(2)) s.pop_back();  // end without white space
  return s;
}

void expect_same_read(const std::string& file, const KernelName& kernel, const std::string& what) {
  PGM_REPORT want, got;
  GRID* a = read_PGM_with(file.c_str(), READ_OPTIONS{READ_PORTABLE}, &want);
  GRID* b = read_PGM_with(file.c_str(), READ_OPTIONS{kernel.kernel}, &got);
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (a) {
    ASSERT_EQ(a->width, b->width) << what;
    ASSERT_EQ(a->height, b->height) << what;
    const size_t bytes = static_cast<size_t>(a->width) * static_cast<size_t>(a->height) * 16;
    EXPECT_EQ(memcmp(a->data, b->data, bytes), 0) << what;
  }
  EXPECT_EQ(want.error, got.error) << what;
  EXPECT_EQ(want.sys_errno, got.sys_errno) << what;
  EXPECT_EQ(want.magic_length, got.magic_length) << what;
  EXPECT_EQ(memcmp(want.magic, got.magic, sizeof want.magic), 0) << what;
  EXPECT_EQ(want.width, got.width) << what;
  EXPECT_EQ(want.height, got.height) << what;
  EXPECT_EQ(want.sample, got.sample) << what;
  EXPECT_EQ(want.count, got.count) << what;
  EXPECT_EQ(want.line, got.line) << what;
  EXPECT_EQ(want.largest_magnitude, got.largest_magnitude) << what;
  EXPECT_EQ(want.maximum, got.maximum) << what;
  EXPECT_EQ(want.ends_in_last_sample, got.ends_in_last_sample) << what;
  free_GRID(a);
  free_GRID(b);
}

class SameAsPortable : public ::testing::TestWithParam<KernelName> {
 protected:
  void SetUp() override { SKIP_UNLESS_AVAILABLE(GetParam()); }
};

TEST_P(SameAsPortable, SmallFilesWithOddSamples) {
  RNG r{7};
  ScratchDir dir;
  const std::string file = dir.path("in.pgm");
  for (int round = 0; round < 300; round++) {
    const int width = 1 + static_cast<int>(r.below(60));
    const int height = 1 + static_cast<int>(r.below(40));
    const uint64_t count = static_cast<uint64_t>(width) * height;
    // Too few, just enough and too many samples.
    const uint64_t have = count - r.below(3) + r.below(3);
    const uint32_t oddness = round % 4 == 0 ? 0 : r.below(round % 4 == 1 ? 3 : 60);
    write_file(file, random_file(&r, width, height, have, oddness));
    expect_same_read(file, GetParam(), "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

// Larger than the reader's buffer, so that refills fall inside the runs the
// kernels take; cut at many places.
TEST_P(SameAsPortable, FilesAcrossRefillsAndCuts) {
  RNG r{8};
  ScratchDir dir;
  const std::string file = dir.path("in.pgm");
  for (int round = 0; round < 4; round++) {
    const int width = 700, height = 300;
    const std::string text = random_file(&r, width, height, width * height, round == 3 ? 1 : 0);
    for (size_t cut : {text.size(), text.size() - 1, text.size() - 2, text.size() - 70,
                       size_t{1} << 18, (size_t{1} << 18) + 1, (size_t{1} << 18) - 3,
                       static_cast<size_t>(r.below(static_cast<uint32_t>(text.size())))}) {
      write_file(file, text.substr(0, cut));
      expect_same_read(file, GetParam(),
                       "round " + std::to_string(round) + ", cut at " + std::to_string(cut));
      if (HasFailure()) return;
    }
  }
}

// The file the reader's prefix test cuts, with each byte in turn replaced
// by a digit, white space, the start of a comment, a sign, a letter, NUL or
// a byte that is not ASCII: no crash, and every kernel gives the portable
// one's image or none, and its report. Followed by blanks too, so that the
// vector kernels have the bytes to take the samples.
TEST_P(SameAsPortable, EveryByteReplaced) {
  const char kBytes[] = {'0', '9', ' ', '\t', '\n', '#', '-', '+', 'x', '\0', '\xFF'};
  ScratchDir dir;
  const std::string file = dir.path("in.pgm");
  for (const std::string& text : {kSmallPgm, kSmallPgm + std::string(100, ' ')}) {
    for (size_t at = 0; at < kSmallPgm.size(); at++) {
      for (const char byte : kBytes) {
        if (text[at] == byte) continue;
        std::string changed = text;
        changed[at] = byte;
        write_file(file, changed);
        expect_same_read(file, GetParam(),
                         "byte " + std::to_string(at) + " made " +
                             std::to_string(static_cast<unsigned char>(byte)) +
                             (text.size() > kSmallPgm.size() ? ", padded" : ""));
        if (HasFailure()) return;
      }
    }
  }
}

std::string kernel_name(const ::testing::TestParamInfo<KernelName>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Vector, SameAsPortable, ::testing::ValuesIn(kVectorKernels), kernel_name);
INSTANTIATE_TEST_SUITE_P(OtherByteOrder, SameAsPortable, ::testing::Values(kSwappedKernel),
                         kernel_name);

}  // namespace
