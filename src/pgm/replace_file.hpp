// Writing a file by path so that an existing file is replaced only by the
// complete new one: the contents go to a new file in the same folder, which
// takes the old one's place once every byte is written. Whoever opens the
// path sees the old contents or the new ones, never a mix, whenever the
// writer fails or dies.
//
// The path is looked up once. Its folder is opened, and every later step
// (following a link on the last name, looking at the old file, making the
// new one, the rename) works from a folder descriptor, never from the path
// again: whoever changes a folder or a link on the path meanwhile can at
// worst have the image written somewhere else, as a plain open would, but
// never give one file's owner and mode to another.
#ifndef OBRADA_REPLACE_FILE_HPP
#define OBRADA_REPLACE_FILE_HPP

#include <errno.h>
#include <sys/types.h>

#include <cstdint>

#include "pgm.hpp"
#include "signal_guard.hpp"

enum REPLACE_HOW {
  REPLACE_UNNAMED,   // an O_TMPFILE file, linked in at the end
  REPLACE_NAMED,     // a temporary ".NAME.obrada-XXXXXX", renamed at the end
  REPLACE_IN_PLACE,  // the file itself
};

// An open replacement, from replace_begin to replace_commit or
// replace_abort. Plain data; only replace_file.cpp reads the fields.
struct REPLACEMENT {
  int fd;  // write the new contents here, from its start
  REPLACE_HOW how;
  int dir_fd;        // the target's folder; -1 when opened by path
  bool sync;         // an existing file is replaced: flush to disk first
  bool guarded;      // the signal handlers remove the named temporary
  bool regular;      // in place on a regular file: cut to length at the end
  bool check_entry;  // the target must still be (old_dev, old_ino)
  dev_t old_dev;     // the file being replaced
  ino_t old_ino;
  char* temp_name;    // REPLACE_NAMED: the temporary, within dir_fd
  char* target_name;  // the name it replaces, within dir_fd
  FILE_SIZE_SIGNAL file_size_signal;
};

// Opens `path` for `size` bytes of new contents (0: not known) and fills
// `r`; `r->fd` takes the writes, from offset 0.
//
// A new name, or an existing regular file with one link, gets a new file in
// the same folder: unnamed (O_TMPFILE) where the file system has that, so
// that nothing is left behind however the process ends, else created
// exclusively as ".NAME.obrada-XXXXXX", which a signal that would end the
// process removes first (see guard_temporary). A symbolic link is followed
// to the file it points to, which is replaced; the link stays. A
// replacement keeps the old file's owner, group, permission bits and
// extended attributes, its ACL included (see keep_metadata); a new file
// gets what a plain create gives (0666 less the umask, the folder's default
// ACL).
//
// Anything else is written in place: a device, a FIFO, a file with more
// than one hard link, a file this process may not write (the open then
// fails as it always did), a folder where no file can be made for want of
// rights (EACCES, EPERM, EROFS) or support, an old file whose owner or
// attributes the new one cannot take, a file mounted over its name. A
// regular file written in place is not truncated first: room for `size`
// bytes is reserved before a byte changes, so that a full disk is reported
// while the old file is still whole, and it is cut to its new length at
// the end.
//
// A `size` past the file size limit (ulimit -f) fails with EFBIG before
// anything is touched; while the file is open SIGXFSZ is ignored, so that a
// write past the limit fails with EFBIG too.
//
// Returns false when nothing could be opened, with the reason in *report
// (may be null): WRITE_NAME_ENDS_IN_SLASH for a path ending in "/" where no
// folder stands, WRITE_TOO_LARGE for EFBIG, else WRITE_OPEN_FAILED; each
// with the errno value. The old file is as it was and nothing is left
// behind then. After true the caller must end with exactly one of
// replace_commit and replace_abort. Not for use from several threads.
bool replace_begin(const char* path, uint64_t size, REPLACEMENT* r, WRITE_REPORT* report);

// Ends a replacement whose every byte is written: flushes the new file to
// disk when it replaces an existing one, makes sure the name still holds
// the file that was looked at, and puts the new file in its place. In
// place, it cuts a regular file to the length written and closes it.
// Returns false when any of these fails, with the reason in *report (may
// be null): WRITE_TARGET_REPLACED when another file took the target's name
// meanwhile (no errno), else WRITE_FAILED, or WRITE_TOO_LARGE for EFBIG,
// with the errno value. The new file is gone then and the old file is as
// it was.
bool replace_commit(REPLACEMENT* r, WRITE_REPORT* report);

// Gives a replacement up: closes the file and removes the new one. The old
// file is as it was (in place it is as far as the writes got). Keeps errno.
void replace_abort(REPLACEMENT* r);

// The report of a step of writing that failed with `sys_errno`: the step's
// own code, except that EFBIG, from whichever step, is WRITE_TOO_LARGE (the
// file size limit, or the largest file the file system holds).
inline WRITE_REPORT failed_step(WRITE_ERROR step, int sys_errno) {
  return WRITE_REPORT{sys_errno == EFBIG ? WRITE_TOO_LARGE : step, sys_errno};
}

#endif
