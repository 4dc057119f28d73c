// The standard descriptors and standard output as a program of the project
// starts and ends with them.
#ifndef OBRADA_STANDARD_STREAMS_HPP
#define OBRADA_STANDARD_STREAMS_HPP

// Puts /dev/null on every standard descriptor that is closed, so that no
// file opened later (the output image) can become standard input, output
// or error and receive the program's text. It is opened the wrong way round
// (write-only for input, read-only for the outputs), as gnulib's stdopen
// does: using a stream that was closed still fails, and a closed standard
// output is reported like any other that cannot be written. Returns false
// when a closed descriptor cannot be filled.
bool fill_closed_standard_descriptors();

// coreutils' close_stdout rule: what went to standard output counts as
// written only when the stream has no error and flushing and closing it
// succeed. Returns 0, or the errno of the failure: `earlier` when the run
// already saw one, -1 when it is unknown.
int close_standard_output(int earlier);

#endif
