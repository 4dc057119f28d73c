#include "signal_guard.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace {

// Signals whose default action ends the process. SIGKILL and SIGSTOP cannot
// be caught; SIGXFSZ is ignored while a file is written; the real-time
// signals are added at run time (SIGRTMIN is not a constant).
const int kDeadly[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// A handler can reach nothing but static storage, hence this one slot: the
// temporary that a deadly signal removes before the process ends.
volatile sig_atomic_t g_guarding = 0;
int g_dir_fd = -1;
char g_name[NAME_MAX + 1];
struct sigaction g_before[NSIG];
bool g_caught[NSIG];

bool is_deadly(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return true;
  for (int d : kDeadly) {
    if (d == sig) return true;
  }
  return false;
}

// unlinkat and raise only: both are async-signal-safe.
void remove_temp_and_die(int sig) {
  if (g_guarding) unlinkat(g_dir_fd, g_name, 0);
  // SA_RESETHAND has put the default action back. The signal is blocked
  // while this handler runs, so it is delivered, and ends the process, as
  // soon as the handler returns; a fault (SIGSEGV) recurs there anyway.
  raise(sig);
}

}  // namespace

void block_signals(sigset_t* before) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, before);
}

void restore_signals(const sigset_t* before) {
  sigprocmask(SIG_SETMASK, before, nullptr);
}

bool guard_temporary(int dir_fd, const char* name) {
  if (g_guarding || strlen(name) > NAME_MAX) return false;
  g_dir_fd = dir_fd;
  strcpy(g_name, name);
  g_guarding = 1;
  struct sigaction sa {};
  sa.sa_handler = remove_temp_and_die;
  sa.sa_flags = SA_RESETHAND;
  // A second deadly signal waits until the first one's handler is done.
  sigfillset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    g_caught[sig] = false;
    if (!is_deadly(sig) || sigaction(sig, nullptr, &g_before[sig]) != 0) continue;
    const bool by_default =
        (g_before[sig].sa_flags & SA_SIGINFO) == 0 && g_before[sig].sa_handler == SIG_DFL;
    g_caught[sig] = by_default && sigaction(sig, &sa, nullptr) == 0;
  }
  return true;
}

void unguard_temporary() {
  for (int sig = 1; sig < NSIG; sig++) {
    if (g_caught[sig]) sigaction(sig, &g_before[sig], nullptr);
    g_caught[sig] = false;
  }
  g_guarding = 0;
  g_dir_fd = -1;
}

void ignore_file_size_signal(FILE_SIZE_SIGNAL* s) {
  s->changed = false;
  if (sigaction(SIGXFSZ, nullptr, &s->before) != 0) return;
  if ((s->before.sa_flags & SA_SIGINFO) != 0 || s->before.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  s->changed = sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

void restore_file_size_signal(const FILE_SIZE_SIGNAL* s) {
  if (s->changed) sigaction(SIGXFSZ, &s->before, nullptr);
}
