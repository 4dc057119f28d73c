// Writing a file by path so that an existing file is replaced only by the
// complete new one: the contents go to a new file in the same folder, which
// takes the old one's place once every byte is written. Whoever opens the
// path sees the old contents or the new ones, never a mix, whenever the
// writer fails or dies.
//
// The path is looked up once (find_target.hpp). Its folder is opened, and
// every later step (following a link on the last name, looking at the old
// file, making the new one, naming it) works from that folder descriptor
// and the name within it, never from the path again: whoever changes a
// folder or a link on the path meanwhile can at worst have the image
// written somewhere else, as a plain open would, but never give one file's
// owner and mode to another. Only where no plain way to the file is found
// (see find_target) is the path opened as a plain open would.
#ifndef OBRADA_REPLACE_FILE_HPP
#define OBRADA_REPLACE_FILE_HPP

#include <sys/types.h>

#include <cstdint>

#include "file_result.hpp"
#include "new_file.hpp"
#include "signal_guard.hpp"

// How the new contents reach the name, decided once from what the folder
// descriptor shows (choose_way in replace_file.cpp).
enum REPLACE_WAY {
  WAY_NEW,       // nothing at the name: a new file, given the name at the end,
                 // never over a file that appeared there meanwhile
  WAY_REPLACE,   // a regular file with one link: a new file, renamed over it
  WAY_IN_PLACE,  // the file itself: a device, a FIFO, a hard-linked file, a
                 // folder that takes no new file, ...
};

// An open replacement, from replace_begin to replace_commit or
// replace_abort. Plain data; only replace_file.cpp reads the fields.
struct REPLACEMENT {
  int fd;  // write the new contents here, from its start
  REPLACE_WAY way;
  int dir_fd;         // the target's folder; -1 when opened by path
  char* target_name;  // the name within dir_fd (malloc)
  NEW_FILE fresh;     // WAY_NEW, WAY_REPLACE, and WAY_IN_PLACE by clone
  int old_fd;         // WAY_IN_PLACE: the file itself; WAY_REPLACE: the old
                      // file, read only, held so that its inode stays its own
  bool cloned;        // WAY_IN_PLACE: fd is a new file whose blocks the
                      // file itself takes at the end (FICLONERANGE)
  bool regular;       // WAY_IN_PLACE on a regular file: cut to length
  dev_t old_dev;      // WAY_REPLACE: the file being replaced
  ino_t old_ino;
  mode_t kind;  // what stands at the name, when it is not a regular file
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
// ACL). Both are flushed to disk before they get the name.
//
// Anything else is written in place: a device, a FIFO, a file with more
// than one hard link, a file this process may not write (the open then
// fails as it always did), a folder where no file can be made for want of
// rights (EACCES, EPERM, EROFS) or support, or whose names cannot be
// removed (append-only, immutable), an old file whose owner or attributes
// the new one cannot take, a file mounted over its name, an append-only or
// immutable file. A regular file written in place is changed only once
// room for every new byte is sure: where the file system shares blocks
// between files (Btrfs, XFS), the new contents go to an unnamed file in
// the same folder first, whose blocks the old file takes at the end in one
// step; elsewhere room for `size` bytes is reserved in the file itself
// before a byte changes. Either way a full disk is reported while the old
// file is whole.
//
// Refused, with nothing touched: a socket at the name (FILE_OPEN_FAILED,
// ENXIO, `kind` S_IFSOCK); a regular file or FIFO in a sticky folder that
// others may write, owned by neither this process nor the folder's owner
// (FILE_PLANTED), as the kernel's protected_regular and protected_fifos
// would refuse a plain open of it.
//
// A `size` past the file size limit (ulimit -f) fails with EFBIG before
// anything is touched; while the file is open SIGXFSZ is ignored, so that a
// write past the limit fails with EFBIG too.
//
// Returns false when nothing could be opened, with the reason in *result
// (may be null): FILE_NAME_ENDS_IN_SLASH for a path ending in "/" where no
// folder stands, FILE_TOO_LARGE for EFBIG, FILE_PLANTED, else
// FILE_OPEN_FAILED; each with the errno value. The old file is as it was
// and nothing is left behind then. After true the caller must end with
// exactly one of replace_commit and replace_abort. Not for use from
// several threads.
bool replace_begin(const char* path, uint64_t size, REPLACEMENT* r, FILE_RESULT* result);

// Ends a replacement whose every byte is written: flushes the new file to
// disk, makes sure the name still holds what was looked at, and puts the
// new file there. A new name taken meanwhile is left to its file
// (FILE_NAME_TAKEN); an old file replaced by another meanwhile is left too
// (FILE_TARGET_REPLACED); an old file removed meanwhile is no loss, and
// the new file takes the free name. In place, it cuts a regular file to
// the length written and closes it. Returns false when any of these
// fails, with the reason in *result (may be null): FILE_NAME_TAKEN,
// FILE_TARGET_REPLACED (no errno), else FILE_FAILED, or FILE_TOO_LARGE for
// EFBIG, with the errno value. The new file is gone then and the old file
// is as it was.
bool replace_commit(REPLACEMENT* r, FILE_RESULT* result);

// Gives a replacement up: closes the file and removes the new one. The old
// file is as it was (in place it is as far as the writes got, unless they
// went to a new file first). Keeps errno.
void replace_abort(REPLACEMENT* r);

#endif
