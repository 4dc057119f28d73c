/*
 * Fills closed descriptors among 0 to 2, and reduces flushing and closing stdout to one error
 * number.
 */
#include "standard_streams.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

bool fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // The lower descriptors are open by now, so open() gives this one.
    if (got != fd) return false;
  }
  return true;
}

int close_standard_output(int earlier) {
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  int error = flushed ? 0 : errno;
  // Read before fclose, after which the stream is gone; an error flag alone, with no errno left,
  // gives -1.
  const bool clean = !ferror(stdout);
  if (fclose(stdout) != 0 && error == 0) error = errno;
  if (flushed && clean && error == 0 && earlier == 0) return 0;
  if (earlier != 0) return earlier;
  return error != 0 ? error : -1;
}
