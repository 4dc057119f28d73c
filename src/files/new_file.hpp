// The new file that a replacement writes before it takes its name: unnamed
// (O_TMPFILE) where the file system makes one, else a hidden temporary
// ".NAME.obrada-XXXXXX" guarded against deadly signals. Used by
// replace_file.cpp only.
#ifndef OBRADA_NEW_FILE_HPP
#define OBRADA_NEW_FILE_HPP

#include <sys/types.h>

struct NEW_FILE {
  int fd;           // -1 once closed
  bool unnamed;     // O_TMPFILE: it has no name until new_file_link
  bool guarded;     // the signal handlers remove the named temporary
  char* temp_name;  // the named temporary, within the folder (malloc)
};

// How a new file may be had in a folder.
enum NEW_FILE_WAYS {
  NEW_UNNAMED_ONLY,      // a temporary name could not be removed again there
  NEW_UNNAMED_OR_NAMED,  // the unnamed way first, else a named temporary
};

// Opens a new file in the folder `dir` for `target` (whose name a named
// temporary borrows), with `mode`. False with errno set when neither way
// works; EOPNOTSUPP means the file system has neither (or NEW_UNNAMED_ONLY
// found no O_TMPFILE).
bool new_file_open(int dir, const char* target, mode_t mode, NEW_FILE_WAYS ways, NEW_FILE* f);

// Gives the new file the name `target` in `dir`, never over another file:
// false with EEXIST when something stands there, or another errno. An
// unnamed file stays open; a named one must be closed first. Call with
// signals blocked.
bool new_file_link(int dir, NEW_FILE* f, const char* target);

// Gives an unnamed file a temporary name (so that it can be renamed over
// an old file) and closes it; a named one must be closed already. False
// with errno set. Call with signals blocked.
bool new_file_name_and_close(int dir, NEW_FILE* f, const char* target);

// Renames the named new file over `target` in `dir`. False with errno set.
bool new_file_rename_over(int dir, NEW_FILE* f, const char* target);

// Closes the new file if open and removes its temporary name if it has
// one; errno is kept.
void new_file_drop(int dir, NEW_FILE* f);

// "/proc/self/fd/N": the way to an open file that linkat can take without
// the capability that AT_EMPTY_PATH needs.
void proc_path(int fd, char (&out)[32]);

#endif
