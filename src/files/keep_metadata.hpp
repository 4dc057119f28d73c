// Giving a new file what made the old one the file it was, before the new
// one takes its place: owner, group, permission bits and every extended
// attribute, the access ACL among them (system.posix_acl_access).
#ifndef OBRADA_KEEP_METADATA_HPP
#define OBRADA_KEEP_METADATA_HPP

#include <sys/stat.h>

enum KEEP_RESULT {
  KEEP_DONE,    // the new file has all of it
  KEEP_CANNOT,  // some of it cannot be given (no right to another owner, an
                // attribute this process or the file system will not set):
                // the old file must be written in place instead
  KEEP_FAILED,  // the file system failed (EIO and the like); errno says why
};

// `old_fd` is open for reading on the old file and `old` is its fstat;
// `new_fd` is the new file, created by this process with mode 0600 so that
// nobody has more access to it on the way than to the old one. Owner and
// group come first (a change of owner drops set-id bits and is refused to
// non-root), then the attributes, copied raw, and those the new file got
// on its own but the old one lacks (an ACL inherited from the folder)
// removed, then the permission bits without set-id and sticky bits (which
// a write drops anyway). On a file with an ACL the group bits are the ACL's
// mask, so they are set from the same old mode and the ACL stays as it was.
KEEP_RESULT keep_metadata(int old_fd, const struct stat& old, int new_fd);

#endif
