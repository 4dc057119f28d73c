#include "replace_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "find_target.hpp"
#include "keep_metadata.hpp"

namespace {

// ---------------------------------------------------------------------------
// The new file

constexpr char kTag[] = ".obrada-";
constexpr size_t kRandomChars = 6;
// Room for the dot, the tag and the random part within NAME_MAX.
constexpr size_t kNameRoom = NAME_MAX - 1 - (sizeof kTag - 1) - kRandomChars;

// Random letters and digits. O_EXCL makes a clash harmless, so the clock
// and the process id will do when the kernel has no randomness to give.
void random_chars(char* out) {
  static uint64_t calls = 0;
  unsigned char bytes[kRandomChars];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                 static_cast<uint64_t>(getpid()) << 14 ^ ++calls * 0x9E3779B97F4A7C15u;
    for (unsigned char& b : bytes) {
      x ^= x >> 31;
      x *= 0xBF58476D1CE4E5B9u;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i < kRandomChars; i++) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
}

// ".NAME.obrada-" and room for the random part (malloc); *random_at says
// where that part goes. A long NAME is shortened, at a character boundary
// of UTF-8.
char* temp_name_for(const char* target, size_t* random_at) {
  size_t n = strlen(target);
  if (n > kNameRoom) {
    n = kNameRoom;
    while (n > 0 && (static_cast<unsigned char>(target[n]) & 0xC0) == 0x80) n--;
  }
  char* name = static_cast<char*>(malloc(1 + n + sizeof kTag - 1 + kRandomChars + 1));
  if (!name) return nullptr;
  name[0] = '.';
  memcpy(name + 1, target, n);
  memcpy(name + 1 + n, kTag, sizeof kTag - 1);
  *random_at = 1 + n + sizeof kTag - 1;
  name[*random_at + kRandomChars] = '\0';
  return name;
}

// Tries random names until `make` (an exclusive create or a link) does not
// say EEXIST; its result.
template <typename MAKE>
int with_free_name(char* name, size_t random_at, MAKE make) {
  for (int attempt = 0; attempt < 100; attempt++) {
    random_chars(name + random_at);
    const int result = make(name);
    if (result >= 0 || errno != EEXIST) return result;
  }
  return -1;
}

// "/proc/self/fd/N": the way to link an O_TMPFILE file without the
// capability that linkat's AT_EMPTY_PATH needs.
void proc_path(int fd, char (&out)[32]) {
  snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

// An unnamed file in `dir`, if the file system makes one and /proc can
// link it; -1 with errno set otherwise (EOPNOTSUPP: make a named one).
int open_unnamed(int dir, mode_t mode) {
  const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    // Kernels and file systems without O_TMPFILE say one of these.
    if (errno == EISDIR || errno == EINVAL || errno == ENOENT) errno = EOPNOTSUPP;
    return -1;
  }
  char way[32];
  proc_path(fd, way);
  struct stat through, direct;
  if (stat(way, &through) != 0 || fstat(fd, &direct) != 0 || !same_file(through, direct)) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

// 1: open; 0: no new file can be had here, write in place; -1: failed.
int open_new_file(REPLACEMENT* r, mode_t mode) {
  r->fd = open_unnamed(r->dir_fd, mode);
  if (r->fd >= 0) {
    r->how = REPLACE_UNNAMED;
    return 1;
  }
  int error = errno;
  if (error == EOPNOTSUPP || error == ENOTSUP) {
    size_t random_at = 0;
    r->temp_name = temp_name_for(r->target_name, &random_at);
    if (!r->temp_name) {
      errno = ENOMEM;
      return -1;
    }
    sigset_t before;
    block_signals(&before);
    r->fd = with_free_name(r->temp_name, random_at, [&](const char* name) {
      return openat(r->dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
    error = errno;
    if (r->fd >= 0) {
      r->how = REPLACE_NAMED;
      r->guarded = guard_temporary(r->dir_fd, r->temp_name);
    }
    restore_signals(&before);
    if (r->fd >= 0) return 1;
    free(r->temp_name);
    r->temp_name = nullptr;
  }
  errno = error;
  // No right to add a name, or a file system that makes no files of its
  // own (/proc, sysfs and some FUSE systems say ENOENT, ENOSYS or
  // EOPNOTSUPP, a short name limit ENAMETOOLONG): the file itself may still
  // be writable. No space, no inodes or an I/O error would fail in place
  // too, so they fail here, with the old file whole.
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOSYS:
    case EOPNOTSUPP:
    case EINVAL:
    case ENAMETOOLONG:
      return 0;
    default:
      return -1;
  }
}

// Closes and removes the new file; errno is kept.
void drop_new_file(REPLACEMENT* r) {
  const int saved = errno;
  sigset_t before;
  block_signals(&before);
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  if (r->how == REPLACE_NAMED && r->temp_name) {
    unlinkat(r->dir_fd, r->temp_name, 0);
    if (r->guarded) unguard_temporary();
    r->guarded = false;
  }
  restore_signals(&before);
  free(r->temp_name);
  r->temp_name = nullptr;
  errno = saved;
}

// ---------------------------------------------------------------------------
// Writing in place

bool past_size_limit(uint64_t size) {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

// Reserves the blocks for `size` bytes without changing the file's length
// or a byte of it, so that no space is refused once the old bytes are being
// overwritten. File systems that cannot reserve are written as before.
bool reserve(int fd, uint64_t size) {
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO;
}

// Opens the file itself for writing, by `dir_fd` and `name` when the way
// to it is known, else by `path`. Not truncated: see replace_begin.
bool open_in_place(const char* path, uint64_t size, REPLACEMENT* r) {
  r->how = REPLACE_IN_PLACE;
  const bool too_large = past_size_limit(size);
  // A file that is not there yet would be a regular one, over the limit:
  // it is not even created then.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (too_large ? 0 : O_CREAT);
  r->fd = r->dir_fd >= 0 ? openat(r->dir_fd, r->target_name, flags | O_NOFOLLOW, 0666)
                         : open(path, flags, 0666);
  if (r->fd < 0) {
    if (too_large && errno == ENOENT) errno = EFBIG;
    return false;
  }
  struct stat st;
  r->regular = fstat(r->fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!r->regular) return true;
  if (too_large) {
    errno = EFBIG;
  } else if (reserve(r->fd, size)) {
    return true;
  }
  const int error = errno;
  close(r->fd);
  r->fd = -1;
  errno = error;
  return false;
}

// ---------------------------------------------------------------------------
// The replacement

void release(REPLACEMENT* r) {
  if (r->dir_fd >= 0) close(r->dir_fd);
  free(r->temp_name);
  free(r->target_name);
  restore_file_size_signal(&r->file_size_signal);
  *r = REPLACEMENT{};
  r->fd = -1;
  r->dir_fd = -1;
}

// With the target found: a new file beside it, or the target in place.
// 1: new file open; 0: write in place; -1: failed, errno.
int open_beside(const FOUND& f, uint64_t size, REPLACEMENT* r) {
  if (f.exists && !S_ISREG(f.st.st_mode)) return 0;
  if (past_size_limit(size)) {
    errno = EFBIG;
    return -1;
  }
  if (!f.exists) return open_new_file(r, 0666);
  // A file this process may not write is not replaced behind its back: in
  // place, the open refuses as it always did.
  if (f.st.st_nlink != 1 || is_mount_root(f.dir_fd, f.name) ||
      faccessat(f.dir_fd, f.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return 0;
  }
  // Everything the new file takes from the old one comes from this
  // descriptor, opened on the name the rename will replace.
  const int old_fd =
      openat(f.dir_fd, f.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat old;
  if (old_fd < 0 || fstat(old_fd, &old) != 0 || !S_ISREG(old.st_mode) || !same_file(old, f.st)) {
    if (old_fd >= 0) close(old_fd);
    return 0;
  }
  // 0600 until it has the old file's metadata: nobody gets more on the way.
  int opened = open_new_file(r, 0600);
  if (opened > 0) {
    const KEEP_RESULT kept = keep_metadata(old_fd, old, r->fd);
    if (kept != KEEP_DONE) {
      drop_new_file(r);
      opened = kept == KEEP_CANNOT ? 0 : -1;
    }
  }
  const int error = errno;
  close(old_fd);
  errno = error;
  if (opened > 0) {
    r->sync = true;
    r->check_entry = true;
    r->old_dev = old.st_dev;
    r->old_ino = old.st_ino;
  }
  return opened;
}

// Ends a failed replacement with its reason (see failed_step).
bool fail(REPLACEMENT* r, WRITE_ERROR code, int error, WRITE_REPORT* report) {
  release(r);
  if (report) *report = failed_step(code, error);
  return false;
}

// True when `path` ends in "/" and no folder stands there: no file can
// have that name. The kernel's errno for it (EISDIR where nothing of that
// name exists, ENOTDIR after a file) would name another reason.
bool names_no_file(const char* path) {
  const size_t n = strlen(path);
  struct stat st;
  return n > 0 && path[n - 1] == '/' && !(stat(path, &st) == 0 && S_ISDIR(st.st_mode));
}

// Puts the finished new file at the target's name, with every signal held
// off so that no death comes between its steps; on failure the new file is
// removed. A named new file is closed already; an unnamed one is linked to
// a temporary name first and closed there, so that a failed close still
// leaves the old file. Returns WRITE_OK, or why it failed: WRITE_FAILED
// with the errno value, or WRITE_TARGET_REPLACED when the name no longer
// holds the file that was looked at.
WRITE_REPORT put_in_place(REPLACEMENT* r) {
  int error = 0;
  bool replaced = false;
  sigset_t before;
  block_signals(&before);
  if (r->how == REPLACE_UNNAMED) {
    char way[32];
    proc_path(r->fd, way);
    size_t random_at = 0;
    r->temp_name = temp_name_for(r->target_name, &random_at);
    if (!r->temp_name) {
      error = ENOMEM;
    } else if (with_free_name(r->temp_name, random_at, [&](const char* name) {
                 return linkat(AT_FDCWD, way, r->dir_fd, name, AT_SYMLINK_FOLLOW);
               }) != 0) {
      error = errno;
      free(r->temp_name);
      r->temp_name = nullptr;
    }
    if (close(r->fd) != 0 && error == 0) error = errno;
    r->fd = -1;
  }
  if (error == 0 && r->check_entry) {
    struct stat now;
    if (fstatat(r->dir_fd, r->target_name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != r->old_dev || now.st_ino != r->old_ino) {
      replaced = true;
    }
  }
  if (error == 0 && !replaced &&
      renameat(r->dir_fd, r->temp_name, r->dir_fd, r->target_name) != 0) {
    error = errno;
  }
  if ((error != 0 || replaced) && r->temp_name) unlinkat(r->dir_fd, r->temp_name, 0);
  if (r->guarded) unguard_temporary();
  r->guarded = false;
  restore_signals(&before);
  if (replaced) return WRITE_REPORT{WRITE_TARGET_REPLACED, 0};
  return WRITE_REPORT{error == 0 ? WRITE_OK : WRITE_FAILED, error};
}

}  // namespace

bool replace_begin(const char* path, uint64_t size, REPLACEMENT* r, WRITE_REPORT* report) {
  *r = REPLACEMENT{};
  r->fd = -1;
  r->dir_fd = -1;
  if (!path) {
    if (report) *report = WRITE_REPORT{WRITE_BAD_ARGUMENT, EFAULT};
    return false;
  }
  ignore_file_size_signal(&r->file_size_signal);
  FOUND f;
  if (find_target(path, &f)) {
    r->dir_fd = f.dir_fd;
    r->target_name = f.name;
    const int opened = open_beside(f, size, r);
    if (opened > 0) return true;
    if (opened < 0) return fail(r, WRITE_OPEN_FAILED, errno, report);
  }
  if (!open_in_place(path, size, r)) {
    const int error = errno;
    // A trailing "/" fails whatever the errno; it is the reason given.
    if (names_no_file(path)) {
      release(r);
      if (report) *report = WRITE_REPORT{WRITE_NAME_ENDS_IN_SLASH, error};
      return false;
    }
    return fail(r, WRITE_OPEN_FAILED, error, report);
  }
  return true;
}

bool replace_commit(REPLACEMENT* r, WRITE_REPORT* report) {
  int error = 0;
  if (r->sync) {
    while (fsync(r->fd) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  if (r->how == REPLACE_IN_PLACE && r->regular && error == 0) {
    // The old file may have been longer.
    const off_t end = lseek(r->fd, 0, SEEK_CUR);
    if (end < 0 || ftruncate(r->fd, end) != 0) error = errno;
  }
  if (r->how != REPLACE_UNNAMED) {
    // Linux closes the descriptor even when close fails; it is not retried.
    if (close(r->fd) != 0 && error == 0) error = errno;
    r->fd = -1;
  }
  if (r->how != REPLACE_IN_PLACE) {
    if (error == 0) {
      const WRITE_REPORT put = put_in_place(r);
      if (put.error != WRITE_OK) return fail(r, put.error, put.sys_errno, report);
    } else {
      drop_new_file(r);
    }
  }
  if (error != 0) return fail(r, WRITE_FAILED, error, report);
  release(r);
  return true;
}

void replace_abort(REPLACEMENT* r) {
  const int saved = errno;
  if (r->how == REPLACE_IN_PLACE) {
    if (r->fd >= 0) close(r->fd);
    r->fd = -1;
  } else {
    drop_new_file(r);
  }
  release(r);
  errno = saved;
}
