// How writing a file by path ended, as data: the layer above turns it into
// its own report, and the console into words.
#ifndef OBRADA_FILE_RESULT_HPP
#define OBRADA_FILE_RESULT_HPP

#include <errno.h>
#include <sys/types.h>

enum FILE_ERROR {
  FILE_OK = 0,
  FILE_OPEN_FAILED,         // neither a new file nor the file itself could be
                            // opened and prepared; sys_errno says why
  FILE_NAME_ENDS_IN_SLASH,  // the name ends in "/" and no folder stands
                            // there, so no file can have it (sys_errno holds
                            // what the kernel said: EISDIR, ENOENT)
  FILE_TOO_LARGE,           // past the file size limit or the file system's
                            // largest file (sys_errno EFBIG)
  FILE_FAILED,              // a write, the flush to disk, the close or the
                            // rename failed; sys_errno says why
  FILE_TARGET_REPLACED,     // another file took the old one's name while the
                            // new one was written; it is left as it came
  FILE_NAME_TAKEN,          // a file appeared at the new name while the new
                            // one was written; it is left as it came
  FILE_PLANTED,             // the name holds a file of `owner`, who is neither
                            // the caller nor `folder_owner`, in a sticky folder
                            // that others may write: refused, as the kernel's
                            // protected_regular refuses it
};

struct FILE_RESULT {
  FILE_ERROR error;
  int sys_errno;  // the system's reason; 0 when there is none
  // What stood at the name (S_IFMT bits) when it is not a regular file:
  // a socket, a device, a FIFO, a folder; 0 for a regular file, a new
  // name, or when it is not known.
  mode_t kind;
  uid_t owner;         // FILE_PLANTED: the file's owner
  uid_t folder_owner;  // FILE_PLANTED: the folder's owner
  // FILE_PLANTED: a symbolic link led there, so the folder is not the one
  // the path names.
  bool through_link = false;
};

// The result of a step that failed with `sys_errno`: the step's own code,
// except that EFBIG, from whichever step, is FILE_TOO_LARGE (the file size
// limit, or the largest file the file system holds).
inline FILE_RESULT file_failed(FILE_ERROR step, int sys_errno) {
  return FILE_RESULT{sys_errno == EFBIG ? FILE_TOO_LARGE : step, sys_errno, 0, 0, 0};
}

#endif
