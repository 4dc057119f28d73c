// A 2048 x 2048 run under address-space limits (ulimit -v) from where the
// image cannot be loaded to where the whole run fits: every run must end
// by itself, with the complete file or with one of the error lines, never
// by a signal (FFTW aborts when an allocation fails inside it).
#include <gtest/gtest.h>

#include <string>

#include "address_limit.hpp"
#include "test_util.hpp"

namespace {

class Sweep : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.path("big.pgm"), flat_pgm_text(2048, 2048, 7));
    const RunResult r = run_program(dir.dir, kAnswers);
    ASSERT_EQ(r.status, 0) << r.err;
    transcript = r.out;
    reasons = r.err;  // the warning that the flat image stays flat
    image = read_file(dir.path("out.pgm"));
  }

  // One run with the address space capped at `kib` KiB; true when it
  // wrote the image. Anything but the two clean outcomes fails the test.
  bool fits(long kib) {
    unlink(dir.path("out.pgm").c_str());
    const RunResult r = run_program(dir.dir, kAnswers, "ulimit -v " + std::to_string(kib));
    const std::string at = "at ulimit -v " + std::to_string(kib) + ": ";
    if (r.status == 0) {
      EXPECT_EQ(r.out, transcript) << at;
      EXPECT_EQ(r.err, reasons) << at;
      EXPECT_TRUE(read_file(dir.path("out.pgm")) == image) << at << "incomplete file";
      return true;
    }
    EXPECT_EQ(r.status, 1) << at << "status " << r.status << ", " << r.err;
    EXPECT_TRUE(ends_with(r.out, "Pogreška u read_PGM!\n") ||
                ends_with(r.out, "\nPogreška u FFTW!\n") ||
                ends_with(r.out, "Pogreška u write_PGM!\n"))
        << at << r.out.substr(r.out.size() > 80 ? r.out.size() - 80 : 0);
    EXPECT_TRUE(!r.err.empty() && r.err.find('\n') == r.err.size() - 1) << at << r.err;
    return false;
  }

  static constexpr const char* kAnswers = "big.pgm 1 0.1 out.pgm\n";
  ScratchDir dir;
  std::string transcript;
  std::string reasons;
  std::string image;
};

TEST_F(Sweep, EveryLimitEndsCleanly) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs far more address space than these limits";
#else
  REQUIRE_ADDRESS_LIMIT(64 << 10);
  // Coarse steps up from where not even the image fits to the first limit
  // that fits; then the smallest such limit, to 128 KiB.
  long lo = 64 << 10;
  ASSERT_FALSE(fits(lo));
  long hi = lo;
  while (!fits(hi += 4 << 10)) {
    lo = hi;
    ASSERT_LT(hi, 1 << 20) << "no limit up to 1 GiB fits";
  }
  while (hi - lo > 128) {
    const long mid = (lo + hi) / 2;
    (fits(mid) ? hi : lo) = mid;
  }
  // Fine steps across the 5 MiB below it: there FFTW's planner ran out of
  // memory and aborted before the driver made sure of the room. Above it,
  // runs with a growing margin: the room reserved must cover what planning,
  // the transforms and the writer take.
  for (long kib = hi - (5 << 10); kib < hi; kib += 128) fits(kib);
  for (long margin : {0, 128, 256, 512, 1 << 10, 2 << 10, 4 << 10}) fits(hi + margin);
#endif
}

}  // namespace
