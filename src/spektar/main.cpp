// obrada-spektar: the spectrum of a plain PGM image, or a filter's gain, as
// a plain PGM picture. Usage in spektar.cpp (kSpektarUsage).
#include <signal.h>

#include <cstdio>

#include "messages.hpp"
#include "spektar.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv) {
  if (!fill_closed_standard_descriptors()) return 1;
  // A reader of the help that goes away makes the write fail with EPIPE,
  // which is reported, rather than ending the program.
  signal(SIGPIPE, SIG_IGN);
  int status = run_spektar(argc, argv, stdout, stderr);
  const int error = close_standard_output(0);
  if (error != 0) {
    fputs(standard_output_message(error > 0 ? error : 0).text, stderr);
    status = 1;
  }
  return status;
}
