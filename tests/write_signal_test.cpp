// Signals at random moments while the built program writes a 2048 x 2048
// image over an existing output. SIGKILL may leave a temporary behind, but
// the path holds the old file or the complete new one; SIGINT, SIGTERM and
// SIGHUP remove the temporary too, and the process dies by the signal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

#ifdef OBRADA_SANITIZE
// Each run takes seconds there; a few rounds still show the handler works.
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

constexpr int kTimeoutMs = 60000;
constexpr char kTempPrefix[] = ".out.pgm.obrada-";

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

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
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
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

// Waits for an inotify event on a name starting with `prefix` of one of
// the kinds in `mask`; false on time out.
bool wait_for(int watch_fd, uint32_t mask, const std::string& prefix) {
  const double deadline = now_seconds() + kTimeoutMs / 1000.0;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    pollfd p{watch_fd, POLLIN, 0};
    const int left = static_cast<int>((deadline - now_seconds()) * 1000);
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    const ssize_t n = read(watch_fd, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      if ((e->mask & mask) && e->len > 0 && starts_with(e->name, prefix)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

class WriteSignals : public ::testing::Test {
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
    double created = 0;
    const int status = run(-1, 0.0, &created);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    write_time = renamed_at - created;
    fresh = read_file(dir.path("out.pgm"));
    ASSERT_GT(fresh.size(), 4u * 2048 * 2048);
  }

  // The names in the folder besides the input and the output.
  std::vector<std::string> others() {
    std::vector<std::string> names;
    DIR* d = opendir(dir.dir.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "big.pgm" && name != "out.pgm") {
        names.push_back(name);
      }
    }
    if (d) closedir(d);
    return names;
  }

  // One run over the old out.pgm: the answers up to the output path, then,
  // once the temporary exists, the signal `sig` after `delay` seconds (no
  // signal when sig < 0, and the run then notes the time of the rename in
  // renamed_at). Gives the raw status, -1 when something timed out;
  // *created is when the temporary appeared.
  int run(int sig, double delay, double* created) {
    write_file(dir.path("out.pgm"), kOld);
    CHILD c = start(dir.dir);
    if (c.pid < 0) return -1;
    const std::string answers = "big.pgm 1 0.3\n";
    bool ok = write(c.to, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size()) &&
              read_until(c, "\nIme izlazne PGM datoteka: ");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ok = ok && watch >= 0 &&
         inotify_add_watch(watch, dir.dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM) >= 0 &&
         write(c.to, "out.pgm\n", 8) == 8 && wait_for(watch, IN_CREATE, kTempPrefix);
    *created = now_seconds();
    if (ok && sig < 0) {
      ok = wait_for(watch, IN_MOVED_FROM, kTempPrefix);
      renamed_at = now_seconds();
    }
    if (ok && sig >= 0) {
      usleep(static_cast<useconds_t>(delay * 1e6));
      kill(c.pid, sig);
    }
    if (watch >= 0) close(watch);
    if (!ok) kill(c.pid, SIGKILL);
    const int status = finish(&c);
    return ok ? status : -1;
  }

  // `rounds` runs, each signalled at a random moment of the write; checks
  // every one and that some died by the signal before the new file was in
  // place.
  void signal_rounds(int sig, int rounds) {
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // A little past the rename too: a signal then must do no harm either.
    std::uniform_real_distribution<double> delay(0.0, 1.2 * write_time);
    int before_rename = 0;
    for (int round = 0; round < rounds; round++) {
      SCOPED_TRACE("signal " + std::to_string(sig) + ", seed " + std::to_string(seed) + ", round " +
                   std::to_string(round));
      double created = 0;
      // The first comes as the temporary appears, surely before the rename.
      const int status = run(sig, round == 0 ? 0.0 : delay(random), &created);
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
        // SIGKILL cannot be caught: its temporary stays, and says what it is.
        EXPECT_TRUE(sig == SIGKILL && starts_with(name, kTempPrefix)) << name;
        unlink(dir.path(name).c_str());
      }
    }
    EXPECT_GT(before_rename, 0) << "no signal came during the write (it took " << write_time
                                << " s)";
  }

  static std::string* input_;
  static constexpr char kOld[] = "P2\n1 1\n255\n7\n";
  ScratchDir dir;
  std::string fresh;
  double write_time = 0;
  double renamed_at = 0;
};

std::string* WriteSignals::input_ = nullptr;

TEST_F(WriteSignals, KillLeavesOldOrNewFile) {
  signal_rounds(SIGKILL, 20 / kScale);
}

TEST_F(WriteSignals, InterruptRemovesTemporary) {
  signal_rounds(SIGINT, 6 / kScale);
}

TEST_F(WriteSignals, TerminateRemovesTemporary) {
  signal_rounds(SIGTERM, 6 / kScale);
}

TEST_F(WriteSignals, HangUpRemovesTemporary) {
  signal_rounds(SIGHUP, 4 / kScale);
}

}  // namespace
