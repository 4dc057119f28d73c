#include "find_target.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// statx's attribute for the root of a mount (Linux 5.8), spelled out for
// older headers.
#ifdef STATX_ATTR_MOUNT_ROOT
constexpr uint64_t kMountRoot = STATX_ATTR_MOUNT_ROOT;
#else
constexpr uint64_t kMountRoot = 0x00002000;
#endif

// The kernel gives up on a path after this many links; so does the writer.
constexpr int kMaxLinks = 40;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

char* copy_of(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The text of the link `name` in `dir` (malloc), or null with errno set.
// `size` is what fstatat said; /proc's links say 0.
char* link_text(int dir, const char* name, off_t size) {
  size_t capacity = size > 0 ? static_cast<size_t>(size) + 1 : 256;
  for (;;) {
    char* text = static_cast<char*>(malloc(capacity));
    if (!text) return nullptr;
    const ssize_t n = readlinkat(dir, name, text, capacity);
    if (n >= 0 && static_cast<size_t>(n) < capacity) {
      text[n] = '\0';
      return text;
    }
    free(text);
    if (n < 0) return nullptr;
    // The link grew since fstatat, or said nothing of its size.
    if (capacity > PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    capacity *= 2;
  }
}

// Opens the folder part of `text`, from `from` when it is relative, and
// points *base at the last name in it. -1 with errno set when it cannot be
// opened.
int open_folder(int from, const char* text, const char** base) {
  const char* slash = strrchr(text, '/');
  if (!slash) {
    *base = text;
    return openat(from, ".", kFolderFlags);
  }
  *base = slash + 1;
  if (slash == text) return openat(from, "/", kFolderFlags);
  const size_t n = static_cast<size_t>(slash - text);
  char* folder = static_cast<char*>(malloc(n + 1));
  if (!folder) return -1;
  memcpy(folder, text, n);
  folder[n] = '\0';
  const int fd = openat(from, folder, kFolderFlags);
  const int error = errno;
  free(folder);
  errno = error;
  return fd;
}

bool in_proc(int dir) {
  struct statfs fs;
  return fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

void forget_target(FOUND* f) {
  if (f->dir_fd >= 0) close(f->dir_fd);
  free(f->name);
  f->dir_fd = -1;
  f->name = nullptr;
}

// As systemd's chase() does: the kernel opens the folder part once, then
// each link on the last name is read from the folder held and its own
// folder part opened from there.
bool find_target(const char* path, FOUND* f) {
  *f = FOUND{-1, nullptr, false, {}, 0};
  const size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '/') return false;
  const char* base = nullptr;
  f->dir_fd = open_folder(AT_FDCWD, path, &base);
  f->name = f->dir_fd >= 0 ? copy_of(base) : nullptr;
  int links = 0;
  while (f->name) {
    if (fstatat(f->dir_fd, f->name, &f->st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        forget_target(f);
        return false;
      }
      f->exists = false;
      break;
    }
    f->exists = true;
    if (!S_ISLNK(f->st.st_mode)) break;
    // The links of /proc (/proc/self/fd/N, and /dev/stdout through them)
    // are followed by the kernel to an open file, which their text names
    // only loosely ("pipe:[…]", "/memfd:… (deleted)"): such a path is
    // opened as a plain open would.
    if (in_proc(f->dir_fd)) {
      forget_target(f);
      return false;
    }
    char* text = ++links <= kMaxLinks ? link_text(f->dir_fd, f->name, f->st.st_size) : nullptr;
    const size_t n = text ? strlen(text) : 0;
    const int next = n > 0 && text[n - 1] != '/' ? open_folder(f->dir_fd, text, &base) : -1;
    free(f->name);
    f->name = next >= 0 ? copy_of(base) : nullptr;
    free(text);
    close(f->dir_fd);
    f->dir_fd = next;
  }
  f->links = links;
  const bool plain = f->name && (!f->exists || !S_ISLNK(f->st.st_mode));
  if (!plain) forget_target(f);
  return plain;
}

// Kernels before 5.8 do not say; their rename then fails, and the old file
// is kept.
bool is_mount_root(int dir, const char* name) {
  struct statx sx;
  if (statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return false;
  return (sx.stx_attributes_mask & kMountRoot) != 0 && (sx.stx_attributes & kMountRoot) != 0;
}
