#include <unistd.h>

#include <cstdio>

#include "obrada.hpp"
#include "terminal.hpp"

namespace {

// The dialogue's two questions for a file, as they stand on their line; Tab
// completes file names after these and nowhere else.
const char* const kFilePrompts[] = {
    "PGM datoteka za učitati: ", "Ime izlazne PGM datoteka: ", nullptr};

}  // namespace

int main() {
  // Line editing needs both ends at the terminal: libedit draws the prompt
  // and the typed line on standard output, and with standard output going
  // elsewhere it would put its drawing into that file and take the prompts
  // out of it.
  TERMINAL* terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)
                           ? open_terminal(stdin, stdout, kFilePrompts)
                           : nullptr;
  if (!terminal) return run_obrada(stdin, stdout);
  const int status = run_obrada(terminal_input(terminal), terminal_output(terminal));
  close_terminal(terminal);
  return status;
}
