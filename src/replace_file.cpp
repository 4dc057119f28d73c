#include "replace_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Which file the path names

enum TARGET_KIND { TARGET_IN_PLACE, TARGET_NEW, TARGET_EXISTING };

struct TARGET {
  TARGET_KIND kind;
  char* path;       // the file itself, links resolved (malloc); null in place
  struct stat old;  // TARGET_EXISTING: the file being replaced
};

// statx's attribute for the root of a mount (Linux 5.8), spelled out for
// older headers.
#ifdef STATX_ATTR_MOUNT_ROOT
constexpr uint64_t kMountRoot = STATX_ATTR_MOUNT_ROOT;
#else
constexpr uint64_t kMountRoot = 0x00002000;
#endif

// The kernel gives up on a path after this many links; so does the writer.
constexpr int kMaxLinks = 40;

char* copy_of(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The text of the link at `path` (malloc), or null with errno set.
// `size` is what lstat said; /proc's links say 0.
char* link_text(const char* path, off_t size) {
  size_t capacity = size > 0 ? static_cast<size_t>(size) + 1 : 256;
  for (;;) {
    char* text = static_cast<char*>(malloc(capacity));
    if (!text) return nullptr;
    const ssize_t n = readlink(path, text, capacity);
    if (n >= 0 && static_cast<size_t>(n) < capacity) {
      text[n] = '\0';
      return text;
    }
    free(text);
    if (n < 0) return nullptr;
    // The link grew since lstat, or said nothing of its size.
    if (capacity > PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    capacity *= 2;
  }
}

// Where a link's text leads: an absolute text as it stands, a relative one
// from the folder that holds the link (malloc; null when memory runs out).
char* follow(const char* link_path, const char* text) {
  const char* slash = strrchr(link_path, '/');
  if (text[0] == '/' || !slash) return copy_of(text);
  const size_t folder = static_cast<size_t>(slash - link_path) + 1;
  const size_t rest = strlen(text) + 1;
  char* path = static_cast<char*>(malloc(folder + rest));
  if (!path) return nullptr;
  memcpy(path, link_path, folder);
  memcpy(path + folder, text, rest);
  return path;
}

// True when `path` (no link) is the root of a mount of its own. Kernels
// before 5.8 do not say; their rename then fails with EBUSY, and the old
// file is kept.
bool is_mount_root(const char* path) {
  struct statx sx;
  if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return false;
  return (sx.stx_attributes_mask & kMountRoot) != 0 && (sx.stx_attributes & kMountRoot) != 0;
}

// Follows the chain of links from `path` and says how the file at its end
// is to be written. Anything unclear is written in place, where the plain
// open then gives the answer (and the error) it always gave.
TARGET find_target(const char* path) {
  TARGET t{TARGET_IN_PLACE, nullptr, {}};
  const size_t length = strlen(path);
  // "" and "name/" name no file that could stand beside a temporary.
  if (length == 0 || path[length - 1] == '/') return t;
  char* at = copy_of(path);
  struct stat st {};
  bool found = false;
  bool missing = false;
  int links = 0;
  while (at) {
    found = lstat(at, &st) == 0;
    if (!found) {
      missing = errno == ENOENT;
      break;
    }
    if (!S_ISLNK(st.st_mode) || ++links > kMaxLinks) break;
    char* text = link_text(at, st.st_size);
    char* next = text && text[0] != '\0' ? follow(at, text) : nullptr;
    free(text);
    free(at);
    at = next;
    if (at && at[strlen(at) - 1] == '/') {
      free(at);
      at = nullptr;
    }
  }
  bool known = at && (missing || (found && S_ISREG(st.st_mode) && st.st_nlink == 1));
  if (known && links > 0) {
    // The links of /proc (/proc/self/fd/N, and /dev/stdout through them)
    // are followed by the kernel to an open file, which their text names
    // only loosely ("pipe:[…]", "/memfd:… (deleted)"). The text is trusted
    // only where the kernel's way leads to the same file, or to nothing.
    struct stat kernel;
    if (stat(path, &kernel) == 0) {
      known = !missing && kernel.st_dev == st.st_dev && kernel.st_ino == st.st_ino;
    } else {
      known = missing && errno == ENOENT;
    }
  }
  // A file mounted over its name (a container's bind mount of one file)
  // cannot be renamed over: the rename would fail with EBUSY after the
  // whole image was written.
  if (known && !missing && is_mount_root(at)) known = false;
  // A file this process may not write is not replaced behind its back: in
  // place, the open refuses as it always did.
  if (known && !missing && faccessat(AT_FDCWD, at, W_OK, AT_EACCESS) != 0) known = false;
  if (!known) {
    free(at);
    return t;
  }
  t.kind = missing ? TARGET_NEW : TARGET_EXISTING;
  t.path = at;
  t.old = st;
  return t;
}

// ---------------------------------------------------------------------------
// The temporary's name: ".NAME.obrada-XXXXXX"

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

// The name without its random part (malloc), and in *random_at where that
// part goes. A long NAME is shortened, at a character boundary of UTF-8.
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

int open_temp(int dir_fd, char* name, size_t random_at, mode_t mode) {
  for (int attempt = 0; attempt < 100; attempt++) {
    random_chars(name + random_at);
    const int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Signals while a temporary exists
//
// A handler can reach nothing but static storage, hence this one slot: the
// temporary that a deadly signal removes before the process ends. The
// program writes one file at a time; a replacement that finds the slot taken
// goes unguarded.

const int kDeadly[] = {SIGHUP, SIGINT, SIGTERM, SIGXCPU, SIGXFSZ};
constexpr size_t kDeadlyCount = sizeof kDeadly / sizeof kDeadly[0];

volatile sig_atomic_t g_guarding = 0;
int g_dir_fd = -1;
char g_name[NAME_MAX + 1];
struct sigaction g_before[kDeadlyCount];
bool g_caught[kDeadlyCount];

// unlinkat and raise only: both are async-signal-safe.
void remove_temp_and_die(int sig) {
  if (g_guarding) unlinkat(g_dir_fd, g_name, 0);
  // SA_RESETHAND has put the default action back. The signal is blocked
  // while this handler runs and ends the process as soon as it returns.
  raise(sig);
}

void block_deadly(sigset_t* before) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kDeadly) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, before);
}

void restore_mask(const sigset_t* before) {
  sigprocmask(SIG_SETMASK, before, nullptr);
}

// With the deadly signals blocked, so that no handler sees a half-set slot.
bool guard(int dir_fd, const char* name) {
  if (g_guarding || strlen(name) > NAME_MAX) return false;
  g_dir_fd = dir_fd;
  strcpy(g_name, name);
  g_guarding = 1;
  struct sigaction sa {};
  sa.sa_handler = remove_temp_and_die;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kDeadly) sigaddset(&sa.sa_mask, sig);
  for (size_t i = 0; i < kDeadlyCount; i++) {
    g_caught[i] = sigaction(kDeadly[i], nullptr, &g_before[i]) == 0 &&
                  g_before[i].sa_handler != SIG_IGN && sigaction(kDeadly[i], &sa, nullptr) == 0;
  }
  return true;
}

// With the deadly signals blocked: one that came in the meantime then meets
// the handler the program had before.
void unguard() {
  for (size_t i = 0; i < kDeadlyCount; i++) {
    if (g_caught[i]) sigaction(kDeadly[i], &g_before[i], nullptr);
  }
  g_guarding = 0;
  g_dir_fd = -1;
}

// ---------------------------------------------------------------------------
// The replacement

void release(REPLACEMENT* r) {
  if (r->dir_fd >= 0) close(r->dir_fd);
  free(r->temp_name);
  free(r->target_name);
  *r = REPLACEMENT{-1, -1, false, false, nullptr, nullptr};
}

// Closes and removes the temporary; errno is kept for the caller.
void drop_temp(REPLACEMENT* r) {
  const int saved = errno;
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  sigset_t before;
  block_deadly(&before);
  unlinkat(r->dir_fd, r->temp_name, 0);
  if (r->guarded) unguard();
  restore_mask(&before);
  release(r);
  errno = saved;
}

// A replacement looks like the file it replaces: owner, group, permission
// bits. False when the temporary cannot take them.
bool take_owner_and_mode(int fd, const struct stat& old) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  const mode_t mode = old.st_mode & 0777;
  // Where modes are fixed (FAT), fchmod may refuse what is already so.
  return fchmod(fd, mode) == 0 || (fstat(fd, &now) == 0 && (now.st_mode & 0777) == mode);
}

// 1: the temporary is open; 0: write in place instead; -1: failed, errno.
int open_beside(const TARGET& t, REPLACEMENT* r) {
  const char* slash = strrchr(t.path, '/');
  const char* base = slash ? slash + 1 : t.path;
  size_t random_at = 0;
  r->target_name = copy_of(base);
  r->temp_name = temp_name_for(base, &random_at);
  if (!r->target_name || !r->temp_name) {
    release(r);
    errno = ENOMEM;
    return -1;
  }
  if (!slash) {
    r->dir_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else if (slash == t.path) {
    r->dir_fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    char* folder = static_cast<char*>(malloc(static_cast<size_t>(slash - t.path) + 1));
    if (folder) {
      memcpy(folder, t.path, static_cast<size_t>(slash - t.path));
      folder[slash - t.path] = '\0';
      r->dir_fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
      free(folder);
    }
  }
  if (r->dir_fd < 0) {
    release(r);
    return 0;
  }
  // The bits of the old file are set below, once the temporary is ours.
  const mode_t mode = t.kind == TARGET_EXISTING ? 0600 : 0666;
  sigset_t before;
  block_deadly(&before);
  r->fd = open_temp(r->dir_fd, r->temp_name, random_at, mode);
  if (r->fd >= 0) r->guarded = guard(r->dir_fd, r->temp_name);
  restore_mask(&before);
  if (r->fd < 0) {
    const int error = errno;
    release(r);
    errno = error;
    // The folder takes no new name: no right to add one, or a file system
    // that makes no files of its own (/proc, sysfs and some FUSE systems
    // say ENOENT, ENOSYS or EOPNOTSUPP, a short name limit ENAMETOOLONG).
    // The file itself may still be writable. Anything else (no space, no
    // inodes, I/O) would fail in place too, after truncating the old file.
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
  if (t.kind == TARGET_EXISTING) {
    r->sync = true;
    if (!take_owner_and_mode(r->fd, t.old)) {
      drop_temp(r);
      return 0;
    }
  }
  return 1;
}

}  // namespace

bool replace_begin(const char* path, REPLACEMENT* r, int* sys_errno) {
  *r = REPLACEMENT{-1, -1, false, false, nullptr, nullptr};
  if (!path) {
    if (sys_errno) *sys_errno = EFAULT;
    return false;
  }
  TARGET t = find_target(path);
  if (t.kind != TARGET_IN_PLACE) {
    const int opened = open_beside(t, r);
    const int error = errno;
    free(t.path);
    if (opened > 0) return true;
    if (opened < 0) {
      if (sys_errno) *sys_errno = error;
      return false;
    }
  }
  r->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (r->fd < 0) {
    if (sys_errno) *sys_errno = errno;
    return false;
  }
  return true;
}

bool replace_commit(REPLACEMENT* r, int* sys_errno) {
  int error = 0;
  if (r->sync) {
    while (fsync(r->fd) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  // Linux closes the descriptor even when close fails; it is not retried.
  if (close(r->fd) != 0 && error == 0) error = errno;
  r->fd = -1;
  if (r->temp_name) {
    sigset_t before;
    block_deadly(&before);
    if (error == 0 && renameat(r->dir_fd, r->temp_name, r->dir_fd, r->target_name) != 0) {
      error = errno;
    }
    if (error != 0) unlinkat(r->dir_fd, r->temp_name, 0);
    if (r->guarded) unguard();
    restore_mask(&before);
  }
  release(r);
  if (error != 0 && sys_errno) *sys_errno = error;
  return error == 0;
}

void replace_abort(REPLACEMENT* r) {
  if (r->temp_name) {
    drop_temp(r);
    return;
  }
  const int saved = errno;
  if (r->fd >= 0) close(r->fd);
  release(r);
  errno = saved;
}
