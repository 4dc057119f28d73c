#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "messages.hpp"
#include "obrada.hpp"
#include "prompts.hpp"
#include "terminal.hpp"
#include "warnings.hpp"

namespace {

// Puts /dev/null on every standard descriptor that is closed, so that no
// file opened later (the output image) can become standard input, output
// or error and receive the dialogue. It is opened the wrong way round
// (write-only for input, read-only for the outputs), as gnulib's stdopen
// does: using a stream that was closed still fails, and a closed standard
// output is reported like any other that cannot be written. Returns false
// when a closed descriptor cannot be filled.
bool fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // The lower descriptors are open by now, so open() gives this one.
    if (got != fd) return false;
  }
  return true;
}

// coreutils' close_stdout rule: the dialogue counts as written only when
// the stream has no error and flushing and closing it succeed. Returns 0,
// or the errno of the failure: `earlier` when the run already saw one, -1
// when it is unknown.
int close_standard_output(int earlier) {
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  int error = flushed ? 0 : errno;
  const bool clean = !ferror(stdout);
  if (fclose(stdout) != 0 && error == 0) error = errno;
  if (flushed && clean && error == 0 && earlier == 0) return 0;
  if (earlier != 0) return earlier;
  return error != 0 ? error : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!fill_closed_standard_descriptors()) return 1;
  // The dialogue runs as it would without them.
  if (argc > 1) fputs(arguments_message(argv[1], argc - 1).text, stderr);
  // A reader that goes away must not end the run before the image is
  // written: a write to the pipe then fails with EPIPE, which the end of
  // the run reports.
  signal(SIGPIPE, SIG_IGN);
  // Line editing needs both ends at the terminal: libedit draws the prompt
  // and the typed line on standard output, and with standard output going
  // elsewhere it would put its drawing into that file and take the prompts
  // out of it.
  TERMINAL* terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)
                           ? open_terminal(stdin, stdout, kPrompts, QUESTION_COUNT)
                           : nullptr;
  FILE* in = terminal ? terminal_input(terminal) : stdin;
  FILE* out = terminal ? terminal_output(terminal) : stdout;
  int out_errno = 0;
  int status = run_obrada_checked(in, out, stderr, &out_errno);
  // The terminal's streams write through to standard output, which is
  // checked after them.
  close_terminal(terminal);
  const int error = close_standard_output(out_errno);
  if (error != 0) {
    fputs(standard_output_message(error > 0 ? error : 0).text, stderr);
    status = 1;
  }
  return status;
}
