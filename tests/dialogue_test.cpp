#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "answers.hpp"
#include "dialogue_texts.hpp"
#include "messages.hpp"
#include "test_util.hpp"
#include "transforms.hpp"

namespace {

// A 5 x 3 image; every value but the extremes 0 and 510 is odd, so that its
// stretched level v / 2 lies halfway between two integers and the round-off
// of the two transforms cannot move its truncation.
const std::vector<int> kImage = {0, 17, 33, 101, 255, 301, 155, 77, 45, 3, 125, 333, 407, 510, 99};

struct DialogueCase {
  const char* name;
  std::string answers;
  std::string transcript;  // after the banner
  int status;
  bool written;  // out.pgm exists afterwards
};
void PrintTo(const DialogueCase& c, std::ostream* os) {
  *os << c.name;
}

class Dialogue : public ::testing::TestWithParam<DialogueCase> {
 protected:
  void SetUp() override {
    write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
    write_file(dir.path("raw.pgm"), "P5\n5 3\n255\n123456789012345");
  }
  ScratchDir dir;
};

// The built program with the answers piped in: its whole standard output,
// its exit status and whether it left an output file.
TEST_P(Dialogue, WholeTranscript) {
  const DialogueCase& c = GetParam();
  const RunResult r = run_program(dir.dir, c.answers);
  EXPECT_EQ(r.out, kBanner + c.transcript);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(file_exists(dir.path("out.pgm")), c.written);
}

const std::string kTail = kOutput + kSaved;

INSTANTIATE_TEST_SUITE_P(
    Runs, Dialogue,
    ::testing::Values(
        DialogueCase{"LowPass", "in.pgm 1 0.1 out.pgm", kLoaded + kChoice + "\n1" + kCutoff + kTail,
                     0, true},
        DialogueCase{"HighPassFromFraction", "in.pgm\n2.7\n0.2\nout.pgm\n",
                     kLoaded + kChoice + "\n2" + kCutoff + kTail, 0, true},
        DialogueCase{"ButterworthAsksOrder", "in.pgm 3 0.2 2 out.pgm",
                     kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0, true},
        DialogueCase{"ChoicesOutsideRangeAskAgain", "in.pgm 0.9 -1 4 1 0.1 out.pgm",
                     kLoaded + kChoice + "\n0" + kChoice + "\n-1" + kChoice + "\n4" + kChoice +
                         "\n1" + kCutoff + kTail,
                     0, true},
        DialogueCase{"ChoicesNotNumbersAreZero", "in.pgm abc 2x 1e10 -1e10 nan inf 1 0.1 out.pgm",
                     kLoaded + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n0" + kChoice +
                         "\n0" + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n1" + kCutoff +
                         kTail,
                     0, true},
        DialogueCase{"CutoffAskedAgain", "in.pgm 1 x nan 0.2x 0.2 out.pgm",
                     kLoaded + kChoice + "\n1" + kCutoff + kCutoff + kCutoff + kCutoff + kTail, 0,
                     true},
        DialogueCase{"InfiniteCutoffTaken", "in.pgm 2 inf out.pgm",
                     kLoaded + kChoice + "\n2" + kCutoff + kTail, 0, true},
        DialogueCase{
            "OrderAskedAgain", "in.pgm 3 0.3 2.5 x 99999999999 -2 out.pgm",
            kLoaded + kChoice + "\n3" + kCutoff + kOrder + kOrder + kOrder + kOrder + kTail, 0,
            true},
        DialogueCase{"EndAtPath", "", kEnd, 1, false},
        DialogueCase{"EndAtChoice", "in.pgm", kLoaded + kChoice + kEnd, 1, false},
        DialogueCase{"EndAfterBadChoice", "in.pgm 7", kLoaded + kChoice + "\n7" + kChoice + kEnd, 1,
                     false},
        DialogueCase{"EndAtCutoff", "in.pgm 2 ", kLoaded + kChoice + "\n2" + kCutoff + kEnd, 1,
                     false},
        DialogueCase{"EndAfterBadCutoff", "in.pgm 1 nan",
                     kLoaded + kChoice + "\n1" + kCutoff + kCutoff + kEnd, 1, false},
        DialogueCase{"EndAtOrder", "in.pgm 3 0.5\n",
                     kLoaded + kChoice + "\n3" + kCutoff + kOrder + kEnd, 1, false},
        DialogueCase{"EndAtOutput", "in.pgm 1 0.5",
                     kLoaded + kChoice + "\n1" + kCutoff + kOutput + kEnd, 1, false},
        DialogueCase{"RawPgmRefused", "raw.pgm 1 0.1 out.pgm", kNoImage, 1, false},
        DialogueCase{"MissingInput", "absent.pgm 1 0.1 out.pgm", kNoImage, 1, false},
        DialogueCase{"DirectoryInput", ". 1 0.1 out.pgm", kNoImage, 1, false},
        DialogueCase{"OutputFolderMissing", "in.pgm 1 0.1 no/such/out.pgm",
                     kLoaded + kChoice + "\n1" + kCutoff + kOutput + kNoFile, 1, false},
        DialogueCase{"OutputIsDirectory", "in.pgm 1 0.1 .",
                     kLoaded + kChoice + "\n1" + kCutoff + kOutput + kNoFile, 1, false},
        DialogueCase{"OutputDeviceFull", "in.pgm 1 0.1 /dev/full",
                     kLoaded + kChoice + "\n1" + kCutoff + kOutput + kNoFile, 1, false},
        // Answers over 64 KiB are dropped whole: no image, no file, or the
        // question again; never the end of the input.
        DialogueCase{"InputPathOverCap", std::string(kWordLimit + 1, 'i') + " 1 0.1 out.pgm",
                     kNoImage, 1, false},
        DialogueCase{"OutputPathOverCap", "in.pgm 1 0.1 " + std::string(kWordLimit + 1, 'o'),
                     kLoaded + kChoice + "\n1" + kCutoff + kOutput + kNoFile, 1, false},
        DialogueCase{"ChoiceOverCapAskedAgain",
                     "in.pgm 1." + std::string(kWordLimit, '0') + " 1 0.1 out.pgm",
                     kLoaded + kChoice + "\n0" + kChoice + "\n1" + kCutoff + kTail, 0, true},
        DialogueCase{"CutoffOverCapAskedAgain",
                     "in.pgm 1 0.1" + std::string(kWordLimit, '0') + " 0.1 out.pgm",
                     kLoaded + kChoice + "\n1" + kCutoff + kCutoff + kTail, 0, true},
        DialogueCase{"OrderOverCapAskedAgain",
                     "in.pgm 3 0.2 " + std::string(kWordLimit, '0') + "2 2 out.pgm",
                     kLoaded + kChoice + "\n3" + kCutoff + kOrder + kOrder + kTail, 0, true},
        DialogueCase{"CutoffAtCapTaken",
                     "in.pgm 1 0.1" + std::string(kWordLimit - 3, '0') + " out.pgm",
                     kLoaded + kChoice + "\n1" + kCutoff + kTail, 0, true},
        DialogueCase{"EndAfterWordOverCap", "in.pgm 1 " + std::string(3 * kWordLimit, '5'),
                     kLoaded + kChoice + "\n1" + kCutoff + kCutoff + kEnd, 1, false}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) {
      return std::string(info.param.name);
    });

TEST(DialogueBytes, ExampleRunSpelledOut) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.1 out.pgm");
  EXPECT_EQ(r.out,
            "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: \nPGM slika uspješno učitana:\n  "
            "širina = 5\n  visina = 3\n\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): "
            "\n1\nUnesite graničnu frekvenciju: \nIme izlazne PGM datoteka: \nSlika uspješno "
            "snimljena!\n\n");
  EXPECT_EQ(r.status, 0);
}

// kImage as the writer stretches it: 0..510 becomes v / 2.
std::string stretched_image() {
  std::vector<int> halves;
  for (int v : kImage) halves.push_back(v / 2);
  return expected_pgm(5, 3, halves);
}

// A low-pass below every distance keeps the whole spectrum: the file must
// be the stretched input, byte for byte.
TEST(DialogueFiles, KeptSpectrumGivesStretchedInput) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage, 1));
  ASSERT_EQ(run_program(dir.dir, "in.pgm 1 -1 out.pgm").status, 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), stretched_image());
}

TEST(DialogueFiles, SameNameOverwritesInput) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  ASSERT_EQ(run_program(dir.dir, "in.pgm 1 -1 in.pgm").status, 0);
  EXPECT_EQ(read_file(dir.path("in.pgm")), stretched_image());
}

TEST(DialogueFiles, OnePixelImage) {
  ScratchDir dir;
  write_file(dir.path("one.pgm"), "P2\n1 1\n255\n200\n");
  const RunResult r = run_program(dir.dir, "one.pgm 3 0.2 1 out.pgm");
  EXPECT_EQ(r.out, kBanner + "\nPGM slika uspješno učitana:\n  širina = 1\n  visina = 1\n" +
                       kChoice + "\n3" + kCutoff + kOrder + kTail);
  EXPECT_EQ(read_file(dir.path("out.pgm")), expected_pgm(1, 1, {0}));
}

TEST(DialogueFiles, LongPathsTakenWhole) {
  ScratchDir dir;
  const std::string in(200, 'i'), out(180, 'o');
  write_file(dir.path(in), pgm_text(5, 3, kImage));
  const RunResult r = run_program(dir.dir, in + " 1 0.1 " + out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kLoaded + kChoice + "\n1" + kCutoff + kTail);
  EXPECT_TRUE(file_exists(dir.path(out)));
}

// The high-pass removes the mean of a flat image; what the transforms give
// back is round-off, about one unit of eps * log2(N) * N * 100 here, and
// must not be stretched into a picture. One level off in one pixel is
// real contrast.
TEST(DialogueFiles, RoundOffIsNoContrast) {
  ScratchDir dir;
  std::vector<int> flat(97 * 31, 100);
  write_file(dir.path("flat.pgm"), pgm_text(97, 31, flat));
  ASSERT_EQ(run_program(dir.dir, "flat.pgm 2 0.5 out.pgm").status, 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), expected_pgm(97, 31, std::vector<int>(97 * 31, 0)));

  std::vector<int> dot = flat;
  dot[40 * 1 + 97 * 13] = 101;
  write_file(dir.path("dot.pgm"), pgm_text(97, 31, dot));
  ASSERT_EQ(run_program(dir.dir, "dot.pgm 2 0.5 out.pgm").status, 0);
  const std::vector<int> levels = levels_of(dir.path("out.pgm"));
  ASSERT_EQ(levels.size(), dot.size());
  EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 255);
  EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 0);
}

// With the address space capped, the image still fits but the spectrum
// does not.
TEST(DialogueFiles, SpectrumAllocationFailureReported) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs more address space than the cap leaves";
#else
  REQUIRE_ADDRESS_LIMIT(120000);
  ScratchDir dir;
  const int side = 2048;
  write_file(dir.path("big.pgm"), flat_pgm_text(side, side, 7));
  const RunResult r = run_program(dir.dir, "big.pgm 1 0.1 out.pgm", "ulimit -v 120000");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\nPGM slika uspješno učitana:\n  širina = 2048\n  visina = 2048\n" +
                       kChoice + "\n1\nPogreška u FFTW!\n");
  // What the whole run needs: the image and the spectrum, 64 MiB each,
  // and the room the driver could not reserve for FFTW and the writer.
  char needed[32];
  format_bytes(2.0 * side * side * 16 + static_cast<double>(transform_headroom(side, side)), needed,
               sizeof needed);
  EXPECT_EQ(r.err,
            "Nema dovoljno memorije za Fourierovu transformaciju slike 2048 × 2048: treba "
            "oko " +
                std::string(needed) + " (slika i spektar po 64 MiB, ostatak za FFTW i pisanje).\n");
  EXPECT_FALSE(file_exists(dir.path("out.pgm")));
#endif
}

// The same dialogue in this process, with the streams passed in.
TEST(DialogueInProcess, SameTranscript) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  const RunResult r = run_in_process(dir.path("in.pgm") + " 4 3 0.3 2 " + dir.path("out.pgm"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            kBanner + kLoaded + kChoice + "\n4" + kChoice + "\n3" + kCutoff + kOrder + kTail);
  EXPECT_EQ(run_in_process("").out, kBanner + kEnd);
}

}  // namespace
