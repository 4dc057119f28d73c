// The guard of a named temporary: each signal whose default ends the
// process removes the temporary first and then ends it as the signal would
// have (SIGQUIT with its core dump); signals the program handles or
// ignores stay its own; the old actions come back afterwards.
#include "signal_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// In a child: guards `name` in `folder`, then sends itself `sig`. The raw
// wait status; the child exits 0 if it outlives the signal.
int guarded_child(const ScratchDir& dir, int sig, bool ignored) {
  const pid_t pid = fork();
  if (pid == 0) {
    // No core file: a dumped core would still show in the status.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, ignored ? SIG_IGN : SIG_DFL);
    const int folder = open(dir.dir.c_str(), O_PATH | O_DIRECTORY);
    const int fd = openat(folder, ".tmp", O_WRONLY | O_CREAT | O_EXCL, 0600);
    sigset_t before;
    block_signals(&before);
    const bool guarded = fd >= 0 && guard_temporary(folder, ".tmp");
    restore_signals(&before);
    if (!guarded) _exit(2);
    raise(sig);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Whether `sig` at its default action ends a process here at all, with no
// guard: an emulator running a build for another machine (qemu-user) keeps
// some real-time signals for itself, and the program cannot receive those.
bool ends_a_plain_process(int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

TEST(SignalGuard, DeadlySignalRemovesTheTemporaryAndEndsTheProcess) {
  const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1,  SIGUSR2,      SIGALRM,
                         SIGPROF, SIGVTALRM, SIGXCPU, SIGABRT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  std::string undelivered;
  for (const int sig : signals) {
    if (!ends_a_plain_process(sig)) {
      undelivered += (undelivered.empty() ? "" : ", ") + std::to_string(sig);
      continue;
    }
    SCOPED_TRACE("signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
    ScratchDir dir;
    const int status = guarded_child(dir, sig, false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(names_in(dir.dir).empty()) << names_in(dir.dir)[0];
  }
  if (!undelivered.empty()) {
    GTEST_SKIP() << "the other signals checked; signal " << undelivered
                 << " does not end even an unguarded process here, as under an emulator "
                    "that keeps it for itself";
  }
}

TEST(SignalGuard, IgnoredSignalStaysIgnored) {
  ScratchDir dir;
  const int status = guarded_child(dir, SIGUSR1, true);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{".tmp"});
}

TEST(SignalGuard, ActionsAndMaskComeBack) {
  ScratchDir dir;
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction before_int {
  }, now{};
  sigaction(SIGINT, &mine, &before_int);
  const int folder = open(dir.dir.c_str(), O_PATH | O_DIRECTORY);
  sigset_t mask;
  block_signals(&mask);
  ASSERT_TRUE(guard_temporary(folder, ".tmp"));
  EXPECT_FALSE(guard_temporary(folder, ".other")) << "one temporary at a time";
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler) << "the program's own handler was replaced";
  unguard_temporary();
  restore_signals(&mask);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t after;
  sigprocmask(SIG_SETMASK, nullptr, &after);
  EXPECT_FALSE(sigismember(&after, SIGTERM));
  sigaction(SIGINT, &before_int, nullptr);
  close(folder);
}

TEST(SignalGuard, FileSizeSignalIgnoredWhileWriting) {
  signal(SIGXFSZ, SIG_DFL);
  FILE_SIZE_SIGNAL s;
  ignore_file_size_signal(&s);
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  restore_file_size_signal(&s);
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
