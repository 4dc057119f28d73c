#include "new_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "find_target.hpp"
#include "signal_guard.hpp"

namespace {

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

}  // namespace

void proc_path(int fd, char (&out)[32]) {
  snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

bool new_file_open(int dir, const char* target, mode_t mode, NEW_FILE_WAYS ways, NEW_FILE* f) {
  *f = NEW_FILE{-1, false, false, nullptr};
  f->fd = open_unnamed(dir, mode);
  if (f->fd >= 0) {
    f->unnamed = true;
    return true;
  }
  if ((errno != EOPNOTSUPP && errno != ENOTSUP) || ways == NEW_UNNAMED_ONLY) return false;
  size_t random_at = 0;
  f->temp_name = temp_name_for(target, &random_at);
  if (!f->temp_name) {
    errno = ENOMEM;
    return false;
  }
  sigset_t before;
  block_signals(&before);
  f->fd = with_free_name(f->temp_name, random_at, [&](const char* name) {
    return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  });
  const int error = errno;
  if (f->fd >= 0) f->guarded = guard_temporary(dir, f->temp_name);
  restore_signals(&before);
  if (f->fd >= 0) return true;
  free(f->temp_name);
  f->temp_name = nullptr;
  errno = error;
  return false;
}

bool new_file_link(int dir, NEW_FILE* f, const char* target) {
  if (f->unnamed) {
    char way[32];
    proc_path(f->fd, way);
    return linkat(AT_FDCWD, way, dir, target, AT_SYMLINK_FOLLOW) == 0;
  }
  // Where renameat2 has no RENAME_NOREPLACE (an old kernel, some file
  // systems), a hard link does the same: it never replaces either.
  if (renameat2(dir, f->temp_name, dir, target, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(dir, f->temp_name, dir, target, 0) != 0) return false;
    unlinkat(dir, f->temp_name, 0);
  }
  if (f->guarded) unguard_temporary();
  f->guarded = false;
  free(f->temp_name);
  f->temp_name = nullptr;
  return true;
}

bool new_file_name_and_close(int dir, NEW_FILE* f, const char* target) {
  if (!f->unnamed) return true;
  char way[32];
  proc_path(f->fd, way);
  size_t random_at = 0;
  f->temp_name = temp_name_for(target, &random_at);
  if (!f->temp_name) {
    errno = ENOMEM;
    return false;
  }
  if (with_free_name(f->temp_name, random_at, [&](const char* name) {
        return linkat(AT_FDCWD, way, dir, name, AT_SYMLINK_FOLLOW);
      }) != 0) {
    const int error = errno;
    free(f->temp_name);
    f->temp_name = nullptr;
    errno = error;
    return false;
  }
  f->unnamed = false;
  // Linux closes the descriptor even when close fails; it is not retried.
  const int closed = close(f->fd);
  f->fd = -1;
  return closed == 0;
}

bool new_file_rename_over(int dir, NEW_FILE* f, const char* target) {
  if (renameat(dir, f->temp_name, dir, target) != 0) return false;
  free(f->temp_name);
  f->temp_name = nullptr;
  if (f->guarded) unguard_temporary();
  f->guarded = false;
  return true;
}

void new_file_drop(int dir, NEW_FILE* f) {
  const int saved = errno;
  sigset_t before;
  block_signals(&before);
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
  if (f->temp_name) unlinkat(dir, f->temp_name, 0);
  if (f->guarded) unguard_temporary();
  f->guarded = false;
  restore_signals(&before);
  free(f->temp_name);
  f->temp_name = nullptr;
  errno = saved;
}
