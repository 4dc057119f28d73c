// What the file writer does about signals while a new file is on its way:
// a named temporary is removed before a signal ends the process, the few
// calls that put a finished file in place run with signals held off, and a
// write past the file size limit fails instead of killing the process.
#ifndef OBRADA_SIGNAL_GUARD_HPP
#define OBRADA_SIGNAL_GUARD_HPP

#include <signal.h>

// Blocks every signal that can be blocked and gives the mask before in
// *before, for restore_signals. A signal that comes meanwhile waits and is
// delivered by restore_signals.
void block_signals(sigset_t* before);
void restore_signals(const sigset_t* before);

// While the temporary `name` exists in the folder `dir_fd`: every signal
// whose action is still the default one and whose default ends the process
// (SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, ...)
// first removes it and then takes that default action, a core dump
// included. Signals the program ignores or handles itself are left alone.
// One temporary at a time: false, and nothing guarded, when one is guarded
// already or the name is too long. Call both with signals blocked.
bool guard_temporary(int dir_fd, const char* name);
void unguard_temporary();

// SIGXFSZ ends the process when a write goes past the file size limit
// (ulimit -f). While a file is written it is ignored, if it was at its
// default action, so that the write fails with EFBIG and is reported.
struct FILE_SIZE_SIGNAL {
  bool changed;
  struct sigaction before;
};
void ignore_file_size_signal(FILE_SIZE_SIGNAL* s);
void restore_file_size_signal(const FILE_SIZE_SIGNAL* s);

#endif
