#include "replace_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "find_target.hpp"
#include "keep_metadata.hpp"

namespace {

// ---------------------------------------------------------------------------
// The decision

// What the folder descriptor shows about the name, and what was learnt
// on trying: all that decides the way.
struct FACTS {
  bool plain;  // find_target found the way; else the path is opened by name
  bool exists;
  struct stat st;           // what stands at the name, not followed
  bool folder_keeps_names;  // append-only or immutable: no name made there
                            // can be removed again, none can be replaced
  bool file_fixed;          // the file itself is append-only or immutable
  bool mount_root;          // mounted over its own name: no rename over it
  bool writable;            // this process may write the file
  bool planted;             // see replace_begin
  bool through_link;        // a symbolic link led to the name
  bool no_new_file;         // the folder made no new file, or the new one
                            // could not take the old one's owner or attributes
};

enum CHOICE { CHOOSE_NEW, CHOOSE_REPLACE, CHOOSE_IN_PLACE, CHOOSE_SOCKET, CHOOSE_PLANTED };

// The one place that decides how the file is written.
CHOICE choose_way(const FACTS& f) {
  if (!f.plain) return CHOOSE_IN_PLACE;
  if (!f.exists) return f.no_new_file ? CHOOSE_IN_PLACE : CHOOSE_NEW;
  if (S_ISSOCK(f.st.st_mode)) return CHOOSE_SOCKET;
  if (f.planted) return CHOOSE_PLANTED;
  if (!S_ISREG(f.st.st_mode) || f.st.st_nlink != 1 || f.mount_root || !f.writable ||
      f.folder_keeps_names || f.file_fixed || f.no_new_file) {
    return CHOOSE_IN_PLACE;
  }
  return CHOOSE_REPLACE;
}

// Append-only or immutable, as statx tells without opening anything.
bool fixed_by_attributes(int dir, const char* name) {
  struct statx sx;
  const int flags = name[0] ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
  if (statx(dir, name, flags, STATX_BASIC_STATS, &sx) != 0) return false;
  const uint64_t fixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (sx.stx_attributes_mask & fixed) != 0 && (sx.stx_attributes & fixed) != 0;
}

// The kernel's protected_regular (and protected_fifos) at their stricter
// setting: in a sticky folder that its group or everyone may write, an
// existing file or FIFO is opened for writing only by its owner or the
// folder's. Checked here whatever the machine's setting, root included,
// since a file another user planted there would take root's image and
// stay that user's.
bool planted_there(const struct stat& file, const struct stat& folder) {
  if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return false;
  if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  return file.st_uid != folder.st_uid && file.st_uid != geteuid();
}

FACTS facts_of(const FOUND& found, struct stat* folder) {
  FACTS f{};
  f.plain = true;
  f.exists = found.exists;
  f.st = found.st;
  f.through_link = found.links > 0;
  f.folder_keeps_names = fixed_by_attributes(found.dir_fd, "");
  if (fstat(found.dir_fd, folder) != 0) *folder = {};
  if (!found.exists) return f;
  f.planted = planted_there(found.st, *folder);
  if (!S_ISREG(found.st.st_mode)) return f;
  f.file_fixed = fixed_by_attributes(found.dir_fd, found.name);
  f.mount_root = is_mount_root(found.dir_fd, found.name);
  // A file this process may not write is not replaced behind its back: in
  // place, the open refuses as it always did.
  f.writable = faccessat(found.dir_fd, found.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
  return f;
}

// ---------------------------------------------------------------------------
// Sizes and room

bool past_size_limit(uint64_t size) {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

// Reserves the blocks for `size` bytes without changing the file's length
// or a byte of it, so that no space is refused once the old bytes are being
// overwritten. File systems that cannot reserve are written as before,
// except Btrfs, whose reservation does not hold for blocks that are
// overwritten (they move): there the free space must hold the whole file.
bool reserve(int fd, uint64_t size) {
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return true;
  struct statfs fs;
  // f_type is a signed int on 32-bit x86 and the magic number above
  // INT_MAX: compared as the 32 bits they both are.
  if (fstatfs(fd, &fs) == 0 && static_cast<uint32_t>(fs.f_type) == BTRFS_SUPER_MAGIC &&
      static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize) < size) {
    errno = ENOSPC;
    return false;
  }
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO;
}

// The clone's length: whole blocks of any file system (64 KiB), since a
// clone must end at a block boundary unless it ends at both files' ends.
constexpr uint64_t kCloneAlign = 64 * 1024;

// True when the file system lets the file itself (`old_fd`) take the
// blocks of `fresh`, a new empty file beside it. Asked with an empty clone
// between two new files, which changes nothing.
bool can_clone(int dir, int fresh, int old_fd) {
  struct stat a, b;
  if (fstat(fresh, &a) != 0 || fstat(old_fd, &b) != 0 || a.st_dev != b.st_dev) return false;
  NEW_FILE probe;
  if (!new_file_open(dir, "", 0600, NEW_UNNAMED_ONLY, &probe)) return false;
  const bool ok = ioctl(probe.fd, FICLONE, fresh) == 0;
  new_file_drop(dir, &probe);
  return ok;
}

// Moves the finished new file's blocks into the file itself: the old
// bytes become the new ones in one step that needs no more room, then the
// file is cut to the new length.
bool take_blocks(REPLACEMENT* r) {
  const off_t end = lseek(r->fd, 0, SEEK_CUR);
  if (end < 0) return false;
  const uint64_t length =
      (static_cast<uint64_t>(end) + kCloneAlign - 1) / kCloneAlign * kCloneAlign;
  if (ftruncate(r->fd, static_cast<off_t>(length)) != 0) return false;
  file_clone_range range{};
  range.src_fd = r->fd;
  range.src_length = length;
  if (ioctl(r->old_fd, FICLONERANGE, &range) != 0) return false;
  if (ftruncate(r->old_fd, end) != 0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Opening

void release(REPLACEMENT* r) {
  if (r->dir_fd >= 0) close(r->dir_fd);
  if (r->old_fd >= 0) close(r->old_fd);
  free(r->target_name);
  restore_file_size_signal(&r->file_size_signal);
  *r = REPLACEMENT{};
  r->fd = -1;
  r->dir_fd = -1;
  r->old_fd = -1;
  r->fresh.fd = -1;
}

// No right to add a name, or a file system that makes no files of its own
// (/proc, sysfs and some FUSE systems say ENOENT, ENOSYS or EOPNOTSUPP, a
// short name limit ENAMETOOLONG): the file itself may still be writable. No
// space, no inodes or an I/O error would fail in place too, so they fail
// here, with the old file whole.
bool no_new_file_here(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOSYS:
    case EOPNOTSUPP:
    case EINVAL:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

// The new file for WAY_NEW (mode 0666, as a plain create) or WAY_REPLACE
// (0600 until it has the old file's metadata, so that nobody gets more on
// the way). 1: open; 0: no new file here, write in place; -1: failed.
int open_fresh(REPLACEMENT* r, const FACTS& facts) {
  const NEW_FILE_WAYS ways = facts.folder_keeps_names ? NEW_UNNAMED_ONLY : NEW_UNNAMED_OR_NAMED;
  if (r->way == WAY_NEW) {
    if (new_file_open(r->dir_fd, r->target_name, 0666, ways, &r->fresh)) return 1;
    return no_new_file_here(errno) ? 0 : -1;
  }
  // Everything the new file takes from the old one comes from this
  // descriptor, opened on the name the rename will replace.
  const int old_fd =
      openat(r->dir_fd, r->target_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat old;
  if (old_fd < 0 || fstat(old_fd, &old) != 0 || !S_ISREG(old.st_mode) ||
      !same_file(old, facts.st)) {
    if (old_fd >= 0) close(old_fd);
    return 0;
  }
  int opened = 0;
  if (new_file_open(r->dir_fd, r->target_name, 0600, ways, &r->fresh)) {
    const KEEP_RESULT kept = keep_metadata(old_fd, old, r->fresh.fd);
    opened = kept == KEEP_DONE ? 1 : kept == KEEP_CANNOT ? 0 : -1;
    if (kept != KEEP_DONE) new_file_drop(r->dir_fd, &r->fresh);
  } else {
    opened = no_new_file_here(errno) ? 0 : -1;
  }
  if (opened <= 0) {
    const int error = errno;
    close(old_fd);
    errno = error;
    return opened;
  }
  // Held open to the end, so that its inode number cannot pass to a file
  // made at the name meanwhile, which would then pass for the old one.
  r->old_fd = old_fd;
  r->old_dev = old.st_dev;
  r->old_ino = old.st_ino;
  return opened;
}

// Opens the file itself for writing, by the folder and name when the way
// to it is known, else by `path`. Not truncated: see replace_begin.
bool open_in_place(const char* path, uint64_t size, REPLACEMENT* r) {
  const bool too_large = past_size_limit(size);
  // A file that is not there yet would be a regular one, over the limit:
  // it is not even created then.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (too_large ? 0 : O_CREAT);
  r->old_fd = r->dir_fd >= 0 ? openat(r->dir_fd, r->target_name, flags | O_NOFOLLOW, 0666)
                             : open(path, flags, 0666);
  if (r->old_fd < 0) {
    if (too_large && errno == ENOENT) errno = EFBIG;
    return false;
  }
  struct stat st;
  r->regular = fstat(r->old_fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!r->regular) r->kind = st.st_mode & S_IFMT;
  r->fd = r->old_fd;
  if (!r->regular) return true;
  if (!too_large && r->dir_fd >= 0 &&
      new_file_open(r->dir_fd, r->target_name, 0600, NEW_UNNAMED_ONLY, &r->fresh)) {
    if (can_clone(r->dir_fd, r->fresh.fd, r->old_fd)) {
      r->cloned = true;
      r->fd = r->fresh.fd;
      return true;
    }
    new_file_drop(r->dir_fd, &r->fresh);
  }
  if (too_large) {
    errno = EFBIG;
  } else if (reserve(r->old_fd, size)) {
    return true;
  }
  const int error = errno;
  close(r->old_fd);
  r->old_fd = -1;
  r->fd = -1;
  errno = error;
  return false;
}

// Ends a failed replacement with its reason (see file_failed).
bool fail(REPLACEMENT* r, FILE_RESULT failed, FILE_RESULT* result) {
  failed.kind = r->kind;
  release(r);
  if (result) *result = failed;
  return false;
}

// True when `path` ends in "/" and no folder stands there: no file can
// have that name. The kernel's errno for it (EISDIR where nothing of that
// name exists, ENOTDIR after a file) would name another reason. Only
// asked where find_target found no way, so nothing is held.
bool names_no_file(const char* path) {
  const size_t n = strlen(path);
  struct stat st;
  return n > 0 && path[n - 1] == '/' && !(stat(path, &st) == 0 && S_ISDIR(st.st_mode));
}

// ---------------------------------------------------------------------------
// Naming

// Puts the named new file at the target's name in place of the old file.
// The two are swapped (RENAME_EXCHANGE), and what comes out under the
// temporary name is looked at there: the old file is removed, while a file
// that took the name meanwhile is swapped back and kept, so that no file is
// lost whenever another takes the name. Where the file system cannot swap,
// the name is looked at and then renamed over. *as_new: the name is free
// (the old file was removed meanwhile). A look that fails swaps back too,
// and is reported as the failure it is.
FILE_RESULT swap_in(REPLACEMENT* r, bool* as_new) {
  const int dir = r->dir_fd;
  const char* temp = r->fresh.temp_name;
  struct stat out;
  if (renameat2(dir, temp, dir, r->target_name, RENAME_EXCHANGE) == 0) {
    const bool looked = fstatat(dir, temp, &out, AT_SYMLINK_NOFOLLOW) == 0;
    const int look_error = errno;
    if (looked && out.st_dev == r->old_dev && out.st_ino == r->old_ino) {
      // The image has the name; the old file goes.
      unlinkat(dir, temp, 0);
      if (r->fresh.guarded) unguard_temporary();
      r->fresh.guarded = false;
      free(r->fresh.temp_name);
      r->fresh.temp_name = nullptr;
      return FILE_RESULT{FILE_OK, 0, 0, 0, 0};
    }
    // Another file: back to its name; the image, at the temporary name
    // again, is removed with it.
    if (renameat2(dir, temp, dir, r->target_name, RENAME_EXCHANGE) != 0) {
      // The other file stays under the temporary name rather than be
      // removed as the image would be.
      if (r->fresh.guarded) unguard_temporary();
      r->fresh.guarded = false;
      free(r->fresh.temp_name);
      r->fresh.temp_name = nullptr;
    }
    return looked ? FILE_RESULT{FILE_TARGET_REPLACED, 0, 0, 0, 0}
                  : file_failed(FILE_FAILED, look_error);
  }
  if (errno == ENOENT) {
    *as_new = true;
    return FILE_RESULT{FILE_OK, 0, 0, 0, 0};
  }
  if (errno != EINVAL && errno != ENOSYS) return file_failed(FILE_FAILED, errno);
  if (fstatat(dir, r->target_name, &out, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return file_failed(FILE_FAILED, errno);
    *as_new = true;
    return FILE_RESULT{FILE_OK, 0, 0, 0, 0};
  }
  if (out.st_dev != r->old_dev || out.st_ino != r->old_ino) {
    return FILE_RESULT{FILE_TARGET_REPLACED, 0, 0, 0, 0};
  }
  if (!new_file_rename_over(dir, &r->fresh, r->target_name)) return file_failed(FILE_FAILED, errno);
  return FILE_RESULT{FILE_OK, 0, 0, 0, 0};
}

// Puts the finished new file at the target's name, with every signal held
// off so that no death comes between its steps; on failure the new file is
// removed. An old file removed meanwhile leaves a free name, which the new
// file takes as a new one would.
FILE_RESULT put_in_place(REPLACEMENT* r) {
  FILE_RESULT put{FILE_OK, 0, 0, 0, 0};
  sigset_t before;
  block_signals(&before);
  bool as_new = r->way == WAY_NEW;
  if (r->way == WAY_REPLACE) {
    if (!new_file_name_and_close(r->dir_fd, &r->fresh, r->target_name)) {
      put = file_failed(FILE_FAILED, errno);
    } else {
      put = swap_in(r, &as_new);
    }
  }
  if (as_new && put.error == FILE_OK) {
    if (!new_file_link(r->dir_fd, &r->fresh, r->target_name)) {
      put = errno == EEXIST ? FILE_RESULT{FILE_NAME_TAKEN, 0, 0, 0, 0}
                            : file_failed(FILE_FAILED, errno);
    } else if (r->fresh.fd >= 0) {
      // Named, and flushed: a close that fails now loses nothing written.
      close(r->fresh.fd);
      r->fresh.fd = -1;
    }
  }
  if (put.error != FILE_OK) new_file_drop(r->dir_fd, &r->fresh);
  restore_signals(&before);
  return put;
}

bool flush(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool replace_begin(const char* path, uint64_t size, REPLACEMENT* r, FILE_RESULT* result) {
  *r = REPLACEMENT{};
  r->fd = -1;
  r->dir_fd = -1;
  r->old_fd = -1;
  r->fresh.fd = -1;
  if (!path) {
    if (result) *result = FILE_RESULT{FILE_OPEN_FAILED, EFAULT, 0, 0, 0};
    return false;
  }
  ignore_file_size_signal(&r->file_size_signal);
  FOUND found;
  FACTS facts{};
  struct stat folder {};
  if (find_target(path, &found)) {
    r->dir_fd = found.dir_fd;
    r->target_name = found.name;
    facts = facts_of(found, &folder);
    if (found.exists && !S_ISREG(found.st.st_mode)) r->kind = found.st.st_mode & S_IFMT;
  }
  for (;;) {
    switch (choose_way(facts)) {
      case CHOOSE_SOCKET:
        return fail(r, FILE_RESULT{FILE_OPEN_FAILED, ENXIO, 0, 0, 0}, result);
      case CHOOSE_PLANTED:
        return fail(
            r, FILE_RESULT{FILE_PLANTED, 0, 0, facts.st.st_uid, folder.st_uid, facts.through_link},
            result);
      case CHOOSE_NEW:
      case CHOOSE_REPLACE: {
        r->way = facts.exists ? WAY_REPLACE : WAY_NEW;
        if (past_size_limit(size)) return fail(r, file_failed(FILE_OPEN_FAILED, EFBIG), result);
        const int opened = open_fresh(r, facts);
        if (opened > 0) {
          r->fd = r->fresh.fd;
          return true;
        }
        if (opened < 0) return fail(r, file_failed(FILE_OPEN_FAILED, errno), result);
        facts.no_new_file = true;
        continue;
      }
      case CHOOSE_IN_PLACE:
        r->way = WAY_IN_PLACE;
        if (open_in_place(path, size, r)) return true;
        {
          const int error = errno;
          // A trailing "/" fails whatever the errno; it is the reason given.
          if (r->dir_fd < 0 && names_no_file(path)) {
            return fail(r, FILE_RESULT{FILE_NAME_ENDS_IN_SLASH, error, 0, 0, 0}, result);
          }
          return fail(r, file_failed(FILE_OPEN_FAILED, error), result);
        }
    }
  }
}

bool replace_commit(REPLACEMENT* r, FILE_RESULT* result) {
  int error = 0;
  const bool regular = r->way != WAY_IN_PLACE || r->regular;
  // A new file is flushed before it gets its name or its blocks move, so
  // that a power cut cannot leave the name on an empty file.
  if (r->way != WAY_IN_PLACE || r->cloned) {
    if (!flush(r->fd)) error = errno;
  }
  if (r->way == WAY_IN_PLACE && error == 0) {
    if (r->cloned) {
      if (!take_blocks(r) || !flush(r->old_fd)) error = errno;
    } else if (regular) {
      // The old file may have been longer.
      const off_t end = lseek(r->fd, 0, SEEK_CUR);
      if (end < 0 || ftruncate(r->fd, end) != 0) error = errno;
    }
  }
  if (r->way == WAY_IN_PLACE) {
    if (r->cloned) new_file_drop(r->dir_fd, &r->fresh);
    // Linux closes the descriptor even when close fails; it is not retried.
    if (close(r->old_fd) != 0 && error == 0) error = errno;
    r->old_fd = -1;
    r->fd = -1;
    if (error != 0) return fail(r, file_failed(FILE_FAILED, error), result);
    release(r);
    return true;
  }
  // A named new file is closed before it is renamed, so that a failed
  // close still leaves the old file.
  if (error == 0 && !r->fresh.unnamed) {
    if (close(r->fresh.fd) != 0) error = errno;
    r->fresh.fd = -1;
  }
  if (error != 0) {
    new_file_drop(r->dir_fd, &r->fresh);
    return fail(r, file_failed(FILE_FAILED, error), result);
  }
  const FILE_RESULT put = put_in_place(r);
  if (put.error != FILE_OK) return fail(r, put, result);
  release(r);
  return true;
}

void replace_abort(REPLACEMENT* r) {
  const int saved = errno;
  if (r->old_fd >= 0) close(r->old_fd);
  r->old_fd = -1;
  if (r->fresh.fd >= 0 || r->fresh.temp_name) new_file_drop(r->dir_fd, &r->fresh);
  release(r);
  errno = saved;
}
