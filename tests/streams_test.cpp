// Runs of the built program whose standard streams are closed, full, or a
// pipe that nobody reads, and answers that would take unbounded memory.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "address_limit.hpp"
#include "answers.hpp"
#include "messages.hpp"
#include "test_util.hpp"

namespace {

const std::vector<int> kImage = {0, 17, 33, 101, 255, 301, 155, 77, 45, 3, 125, 333, 407, 510, 99};

// A low-pass below every distance keeps the whole spectrum, so out.pgm is
// the input stretched: 0..510 becomes v / 2.
std::string stretched_image() {
  std::vector<int> halves;
  for (int v : kImage) halves.push_back(v / 2);
  return expected_pgm(5, 3, halves);
}

const std::string kTranscript =
    "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: \nPGM slika uspješno učitana:\n  širina = "
    "5\n  visina = 3\n\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): \n1\nUnesite "
    "graničnu frekvenciju: \nIme izlazne PGM datoteka: \nSlika uspješno snimljena!\n\n";

struct StreamCase {
  const char* name;
  std::string redirections;  // the program's own, after "< .answers"
  std::string answers;
  int status;
  std::string err;         // the whole standard error
  std::string transcript;  // the whole .transcript, when it is redirected there
  bool written;            // out.pgm is the stretched input afterwards
};
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, ImageWrittenAndFailureReported) {
  const StreamCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  write_file(dir.path(".answers"), c.answers);
  const std::string command =
      "cd '" + dir.dir + "' && '" OBRADA_BIN "' < .answers " + c.redirections;
  const int raw = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.status);
  EXPECT_EQ(read_file(dir.path(".reasons")), c.err);
  EXPECT_EQ(read_file(dir.path(".transcript")), c.transcript);
  EXPECT_EQ(read_file(dir.path("out.pgm")), c.written ? stretched_image() : "");
}

const std::string kRun = "in.pgm 1 -1 out.pgm\n";
// What a run of kRun says on standard error: the low-pass kept everything.
const std::string kKeptAll =
    "Napomena: niskopropusni filtar zadržao je 100,0 % energije slike osim srednje svjetline, pa "
    "je slika gotovo nepromijenjena; niskopropusni filtar na slici 5 × 3 uklanja to više što je "
    "granična frekvencija veća: nešto uz graničnu frekvenciju od 0, a više od srednje svjetline "
    "zadržava uz manju od 0,5206.\n";

INSTANTIATE_TEST_SUITE_P(
    Closed, Streams,
    ::testing::Values(
        // The dialogue is lost, so the run fails, but the image is written
        // and nothing of the dialogue lands in it.
        StreamCase{"StandardOutputClosed", ">&- 2> .reasons", kRun, 1,
                   kKeptAll + standard_output_message(EBADF).text, "", true},
        StreamCase{"StandardOutputFull", "> /dev/full 2> .reasons", kRun, 1,
                   kKeptAll + standard_output_message(ENOSPC).text, "", true},
        // Nothing to tell the warning to; the run is as it would be.
        StreamCase{"StandardErrorClosed", "> .transcript 2>&-", "in.pgm 1 -1 out.pgm extra\n", 0,
                   "", kTranscript, true},
        // Reading a standard input that was closed fails; it is not an
        // image path.
        StreamCase{"StandardInputClosed", "<&- > .transcript 2> .reasons", kRun, 1,
                   unanswered_message("PGM datoteka za učitati: ", EBADF).text,
                   "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: \nNeočekivan kraj ulaza!\n",
                   false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Standard output is a pipe whose reader has gone before the run starts:
// every write to it fails, and the run must neither die of SIGPIPE nor skip
// the image.
TEST(StreamsPipe, ReaderGoneImageStillWritten) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  write_file(dir.path(".answers"), kRun);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int in = open((dir.dir + "/.answers").c_str(), O_RDONLY);
    const int err = open((dir.dir + "/.reasons").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || chdir(dir.dir.c_str()) != 0) _exit(99);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(err, 2);
    // The test runner's own SIGPIPE setting must not decide the outcome.
    signal(SIGPIPE, SIG_DFL);
    execl(OBRADA_BIN, OBRADA_BIN, static_cast<char*>(nullptr));
    _exit(98);
  }
  close(fds[1]);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_file(dir.path(".reasons")), kKeptAll + standard_output_message(EPIPE).text);
  EXPECT_EQ(read_file(dir.path("out.pgm")), stretched_image());
}

// Standard output is a file already at the file size limit (ulimit -f):
// every write to it fails with EFBIG, and the kernel's SIGXFSZ must not
// end the run before the image, which fits under the limit, is written.
TEST(StreamsLimit, StandardOutputAtTheFileSizeLimit) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  write_file(dir.path(".answers"), kRun);
  // 16 blocks: 8 KiB in dash's units, 16 KiB in bash's; the file holds 16.
  const std::string full(16384, 'x');
  write_file(dir.path(".transcript"), full);
  const std::string command = "cd '" + dir.dir +
                              "' && ulimit -f 16 && '" OBRADA_BIN
                              "' < .answers >> .transcript 2> .reasons";
  const int raw = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_file(dir.path(".reasons")), kKeptAll + standard_output_message(EFBIG).text);
  EXPECT_EQ(read_file(dir.path(".transcript")), full);
  EXPECT_EQ(read_file(dir.path("out.pgm")), stretched_image());
}

// A 48 MiB answer where the address space holds 32 MiB: it is dropped as
// it is read, so the path is simply not a usable name.
TEST(StreamsMemory, HugeAnswerNeedsNoMemory) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs more address space than the cap leaves";
#else
  REQUIRE_ADDRESS_LIMIT(32768);
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  const std::string command = "cd '" + dir.dir +
                              "' && ulimit -v 32768 && { head -c 50331648 /dev/zero | tr '\\0' a; "
                              "echo ' 1 0.3 out.pgm'; } | '" OBRADA_BIN
                              "' > .transcript 2> .reasons";
  const int raw = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(read_file(dir.path(".transcript")),
            "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: Pogreška u read_PGM!\n");
  EXPECT_EQ(
      read_file(dir.path(".reasons")),
      unusable_path_message(true, std::string(kWordLimit, 'a').c_str(), true, kWordLimit).text);
#endif
}

}  // namespace
