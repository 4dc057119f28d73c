#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "messages.hpp"
#include "obrada.hpp"
#include "prompts.hpp"
#include "standard_streams.hpp"
#include "terminal.hpp"
#include "warnings.hpp"

int main(int argc, char** argv) {
  if (!fill_closed_standard_descriptors()) return 1;
  // The dialogue runs as it would without them.
  if (argc > 1) fputs(arguments_message(argv[1], argc - 1).text, stderr);
  // A reader that goes away must not end the run before the image is
  // written: a write to the pipe then fails with EPIPE, which the end of
  // the run reports.
  signal(SIGPIPE, SIG_IGN);
  // Nor must standard output at the file size limit (ulimit -f): its
  // writes then fail with EFBIG, reported in the same way. The image's own
  // writes fail so too, and are reported as too large.
  signal(SIGXFSZ, SIG_IGN);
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
