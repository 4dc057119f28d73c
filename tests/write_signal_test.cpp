// Signals at random moments while the built program writes a 2048 x 2048
// image over an existing output. SIGKILL may leave a temporary behind, but
// the path holds the old file or the complete new one; every other signal
// whose default ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM) removes the temporary too, and the
// process dies by the signal. The write is known to be under way when the
// program holds a file of the folder open other than its input: a named
// temporary, or an unnamed one that is linked in at the end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

#if defined(OBRADA_SANITIZE) || defined(OBRADA_EMULATOR)
// Each run takes seconds there (under qemu-s390x some 20); a few rounds
// still show the handler works.
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

#ifdef OBRADA_EMULATOR
// Under an emulator on a busy machine a run took more than a minute.
constexpr int kTimeoutMs = 300000;
#else
constexpr int kTimeoutMs = 60000;
#endif

// The seed the signals' moments come from unless OBRADA_TEST_SEED gives
// another; each signal's own is this times its number.
constexpr unsigned kSeed = 7919u;

// OBRADA_TEST_SEED as a number, or kSeed when it is not set; false when
// it is set to something else.
bool test_seed(unsigned* seed) {
  const char* text = getenv("OBRADA_TEST_SEED");
  *seed = kSeed;
  if (!text || !*text) return true;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = strtoul(text, &end, 0);
  if (*end != '\0' || errno != 0 || v > UINT_MAX) return false;
  *seed = static_cast<unsigned>(v);
  return true;
}
constexpr char kTempPrefix[] = ".out.pgm.obrada-";

// The signals of the table below that a process may catch or ignore, put
// back to their defaults in the child.
const int kDeadly[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,  SIGUSR1,
                       SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM};

// A run of the program with its standard input and output on pipes.
struct CHILD {
  pid_t pid = -1;
  int to = -1;    // its standard input
  int from = -1;  // its standard output
};

CHILD start(const std::string& folder) {
  CHILD c;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return c;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return c;
  }
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Whatever this process was given (a shell in the background ignores
    // SIGINT), the program starts with the defaults a user's shell gives.
    for (int sig : kDeadly) signal(sig, SIG_DFL);
    // SIGQUIT's default dumps core; the folder must hold only the files.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(folder.c_str()) == 0) execl(OBRADA_BIN, OBRADA_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  c.to = in[1];
  c.from = out[0];
  return c;
}

// Reads the child's output until it ends with `text`; false on time out or
// end of output.
bool read_until(const CHILD& c, const std::string& text) {
  std::string got;
  const double deadline = now_seconds() + kTimeoutMs / 1000.0;
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text)) {
    pollfd p{c.from, POLLIN, 0};
    const int left = static_cast<int>((deadline - now_seconds()) * 1000);
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(c.from, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Waits for the child; its raw status, or -1 after killing it on time out.
int finish(CHILD* c) {
  close(c->to);
  const double deadline = now_seconds() + kTimeoutMs / 1000.0;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(c->pid, &status, WNOHANG);
    if (done == c->pid) break;
    if (done < 0 || now_seconds() > deadline) {
      kill(c->pid, SIGKILL);
      waitpid(c->pid, &status, 0);
      status = -1;
      break;
    }
    // Keep its output flowing, so that it never blocks on a full pipe.
    char buf[4096];
    pollfd p{c->from, POLLIN, 0};
    if (poll(&p, 1, 5) > 0 && read(c->from, buf, sizeof buf) <= 0) usleep(1000);
  }
  close(c->from);
  return status;
}

// True when the child holds a file of `folder` open other than `input`:
// the image under way, whether its temporary has a name in the folder
// ("/tmp/x/.out.pgm.obrada-AbC123") or none ("/tmp/x/#1234 (deleted)").
// The folder itself ("/tmp/x", a descriptor to work in) does not count.
bool writing(pid_t pid, const std::string& folder, const std::string& input) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char text[4096];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), text, sizeof text);
    if (n <= 0) continue;
    const std::string file(text, static_cast<size_t>(n));
    if (starts_with(file, folder + "/") && file != input) found = true;
  }
  closedir(d);
  return found;
}

// Polls the child until `writing` says `want`; false on time out. A child
// that has ended writes no more: where the write's end is awaited, that is
// its end (the child can end between a look that still saw its file open
// and the test for its end); where its start is awaited, false, and *ended
// says so (on a loaded machine a short write can begin and end between two
// looks).
bool wait_writing(pid_t pid, bool want, const std::string& folder, const std::string& input,
                  bool* ended = nullptr) {
  const double deadline = now_seconds() + kTimeoutMs / 1000.0;
  while (writing(pid, folder, input) != want) {
    if (now_seconds() > deadline) return false;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      if (!want) return true;
      if (ended) *ended = true;
      return false;
    }
    usleep(100);
  }
  return true;
}

// A signal and how many runs it gets.
struct SignalCase {
  const char* name;
  int sig;
  int rounds;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteSignals : public ::testing::TestWithParam<SignalCase> {
 protected:
  static void SetUpTestSuite() {
    // Single-digit levels keep the file small and quick to read.
    const int side = 2048;
    std::string text = "P2\n2048 2048\n255\n";
    text.reserve(text.size() + 2u * side * side);
    for (int i = 0; i < side * side; i++) {
      text += static_cast<char>('0' + (i * 7 + i / side * 3) % 10);
      text += i % 16 == 15 ? '\n' : ' ';
    }
    input_ = new std::string(std::move(text));
  }
  static void TearDownTestSuite() {
    delete input_;
    input_ = nullptr;
  }

  void SetUp() override {
    write_file(dir.path("big.pgm"), *input_);
    // One undisturbed run gives the new file and how long its write takes.
    // On a loaded machine the whole write can begin and end between two
    // looks, which tells no time: such a run is checked like any other and
    // the next one is timed.
    double started = 0;
    bool seen = false;
    for (int attempt = 0; attempt < kTimingAttempts && !seen; attempt++) {
      const int status = run(-1, 0.0, &started, &seen);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const std::string out = read_file(dir.path("out.pgm"));
      if (attempt > 0) {
        ASSERT_EQ(out, fresh) << "two undisturbed runs wrote different files";
      }
      fresh = out;
      ASSERT_EQ(others(), std::vector<std::string>{});
      if (!seen) printf("undisturbed run %d: the write went by unseen; timing another\n", attempt);
    }
    ASSERT_TRUE(seen) << "in " << kTimingAttempts
                      << " undisturbed runs the write was never seen under way";
    ASSERT_GT(fresh.size(), 4u * 2048 * 2048);
  }

  // The names in the folder besides the input and the output.
  std::vector<std::string> others() {
    std::vector<std::string> names;
    for (const std::string& name : names_in(dir.dir)) {
      if (name != "big.pgm" && name != "out.pgm") names.push_back(name);
    }
    return names;
  }

  // One run over the old out.pgm: the answers up to the output path, then,
  // once the image is being written, the signal `sig` after `delay` seconds
  // (no signal when sig < 0, and the run then notes in written_at when the
  // image's file was closed). Gives the raw status, -1 when something timed
  // out; *started is when the write was seen to begin, and *seen (may be
  // null) whether it was seen at all rather than ending between two looks.
  int run(int sig, double delay, double* started, bool* seen = nullptr) {
    write_file(dir.path("out.pgm"), kOld);
    CHILD c = start(dir.dir);
    if (c.pid < 0) return -1;
    const std::string answers = "big.pgm 1 0.3\n";
    const std::string input = dir.path("big.pgm");
    bool ended = false;
    bool ok = write(c.to, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size()) &&
              read_until(c, "\nIme izlazne PGM datoteka: ") && write(c.to, "out.pgm\n", 8) == 8 &&
              wait_writing(c.pid, true, dir.dir, input, &ended);
    *started = now_seconds();
    if (seen) *seen = ok;
    // The whole write went by unseen: a run with no signal, checked as one.
    if (!ok && ended) return finish(&c);
    if (ok && sig < 0) {
      ok = wait_writing(c.pid, false, dir.dir, input);
      written_at = now_seconds();
    }
    if (ok && sig >= 0) {
      usleep(static_cast<useconds_t>(delay * 1e6));
      kill(c.pid, sig);
    }
    if (!ok) kill(c.pid, SIGKILL);
    const int status = finish(&c);
    return ok ? status : -1;
  }

  // `rounds` runs, each signalled at a random moment of the write; checks
  // every one and that some died by the signal before the new file was in
  // place. The moments come from a fixed seed, which a failure names, so
  // that OBRADA_TEST_SEED can repeat it or try others.
  void signal_rounds(int sig, int rounds) {
    unsigned base = 0;
    ASSERT_TRUE(test_seed(&base)) << "OBRADA_TEST_SEED is not a number: "
                                  << getenv("OBRADA_TEST_SEED");
    const unsigned seed = base * static_cast<unsigned>(sig);
    std::mt19937 random(seed);
    // A little past the close too: a signal then must do no harm either.
    std::uniform_real_distribution<double> delay(0.0, 1.2 * write_time);
    int before_rename = 0;
    for (int round = 0; round < rounds; round++) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " (" + strsignal(sig) +
                   "), OBRADA_TEST_SEED=" + std::to_string(base) + " (seed " +
                   std::to_string(seed) + "), round " + std::to_string(round));
      double started = 0;
      // The first comes as the write begins, surely before the rename.
      const int status = run(sig, round == 0 ? 0.0 : delay(random), &started);
      ASSERT_NE(status, -1) << "the run timed out";
      const std::string now = read_file(dir.path("out.pgm"));
      const bool old = now == kOld;
      EXPECT_TRUE(old || now == fresh)
          << "out.pgm is neither the old nor the new file (" << now.size() << " bytes)";
      const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) == sig;
      EXPECT_TRUE(signalled || (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !old))
          << "status " << status;
      before_rename += signalled && old;
      for (const std::string& name : others()) {
        // SIGKILL cannot be caught: its temporary may stay, and says what
        // it is.
        EXPECT_TRUE(sig == SIGKILL && starts_with(name, kTempPrefix)) << name;
        unlink(dir.path(name).c_str());
      }
    }
    EXPECT_GT(before_rename, 0) << "no signal came during the write (it took " << write_time
                                << " s)";
  }

  static std::string* input_;
  static constexpr char kOld[] = "P2\n1 1\n255\n7\n";
  // Undisturbed runs tried for one whose write is seen and timed.
  static constexpr int kTimingAttempts = 10;
  ScratchDir dir;
  std::string fresh;
  double write_time = 0;
  double written_at = 0;
};

std::string* WriteSignals::input_ = nullptr;

TEST_P(WriteSignals, OldOrNewFileAndNoTemporary) {
  signal_rounds(GetParam().sig, GetParam().rounds / kScale);
}

INSTANTIATE_TEST_SUITE_P(
    Deadly, WriteSignals,
    ::testing::Values(SignalCase{"Kill", SIGKILL, 20}, SignalCase{"Interrupt", SIGINT, 6},
                      SignalCase{"Terminate", SIGTERM, 6}, SignalCase{"HangUp", SIGHUP, 4},
                      SignalCase{"Quit", SIGQUIT, 4}, SignalCase{"User1", SIGUSR1, 4},
                      SignalCase{"User2", SIGUSR2, 4}, SignalCase{"Alarm", SIGALRM, 4},
                      SignalCase{"Profile", SIGPROF, 4}, SignalCase{"VirtualAlarm", SIGVTALRM, 4}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
