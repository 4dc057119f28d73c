// How far a read or a write of a large image has come, for a caller that
// shows it. The reader and the writer only call back; they print nothing
// and keep no clock: the caller decides whether and when to show anything.
#ifndef OBRADA_PGM_PROGRESS_HPP
#define OBRADA_PGM_PROGRESS_HPP

#include <cstdint>

#include "pgm.hpp"

// Called once for every chunk the reader has read (kReadChunk, 256 KiB) and
// every block of text the writer has written (4096 lines, about 250 KB),
// never inside the loops over the samples, so a callback that looks at a
// clock costs nothing measurable. `done` is the bytes read or written so
// far and `total` the file's length, or 0 when it is not known beforehand
// (the reader on a pipe or a device). `done` only grows.
typedef void (*PROGRESS_CALLBACK)(void* context, uint64_t done, uint64_t total);

// A callback and what it is called with; a null `call` reports nothing.
struct PROGRESS {
  PROGRESS_CALLBACK call;
  void* context;
};

// read_PGM_report, reporting progress to `progress` (which may be null).
// The image and the report are the same as read_PGM_report's.
GRID* read_PGM_progress(const char* path, PGM_REPORT* report, const PROGRESS* progress);

// write_PGM_report, reporting progress to `progress` (which may be null).
// The file and the report are the same as write_PGM_report's.
bool write_PGM_progress(const char* path, const GRID* grid, char which, int normalize,
                        double round_off, WRITE_REPORT* report, const PROGRESS* progress);

#endif
