#include "keep_metadata.hpp"

#include <errno.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// What a refusal means: a right or a feature that is missing is no fault,
// the file is written in place instead; anything else fails the write.
KEEP_RESULT refused(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
    case EINVAL:  // an owner this user namespace does not map
    case ENOTSUP:
    case EROFS:
    case EDQUOT:  // the new owner's quota: in place it is charged already
    case E2BIG:
    case ERANGE:
      errno = error;
      return KEEP_CANNOT;
    default:
      errno = error;
      return KEEP_FAILED;
  }
}

// The names of the attributes of `fd` (malloc, NUL-separated), their total
// length in *length; null when they cannot be listed (errno set). A file
// system without attributes gives an empty list.
char* attribute_names(int fd, size_t* length) {
  // The list can grow between asking its size and reading it.
  for (int attempt = 0; attempt < 8; attempt++) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP) {
      *length = 0;
      return static_cast<char*>(malloc(1));
    }
    if (size < 0) return nullptr;
    char* names = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!names) return nullptr;
    const ssize_t got = flistxattr(fd, names, static_cast<size_t>(size));
    if (got >= 0) {
      *length = static_cast<size_t>(got);
      return names;
    }
    free(names);
    if (errno != ERANGE) return nullptr;
  }
  errno = ERANGE;
  return nullptr;
}

bool listed(const char* names, size_t length, const char* name) {
  for (size_t at = 0; at < length; at += strlen(names + at) + 1) {
    if (strcmp(names + at, name) == 0) return true;
  }
  return false;
}

// Copies one attribute; an attribute removed meanwhile is no longer the old
// file's and is skipped.
KEEP_RESULT copy_attribute(int old_fd, int new_fd, const char* name) {
  for (int attempt = 0; attempt < 8; attempt++) {
    const ssize_t size = fgetxattr(old_fd, name, nullptr, 0);
    if (size < 0) return errno == ENODATA ? KEEP_DONE : refused(errno);
    void* value = malloc(static_cast<size_t>(size) + 1);
    if (!value) return KEEP_FAILED;
    const ssize_t got = fgetxattr(old_fd, name, value, static_cast<size_t>(size));
    if (got < 0) {
      const int error = errno;
      free(value);
      if (error == ERANGE) continue;
      return error == ENODATA ? KEEP_DONE : refused(error);
    }
    const int set = fsetxattr(new_fd, name, value, static_cast<size_t>(got), 0);
    const int error = errno;
    free(value);
    return set == 0 ? KEEP_DONE : refused(error);
  }
  return refused(ERANGE);
}

KEEP_RESULT copy_attributes(int old_fd, int new_fd) {
  size_t old_length = 0;
  size_t new_length = 0;
  char* old_names = attribute_names(old_fd, &old_length);
  if (!old_names) return refused(errno);
  char* new_names = attribute_names(new_fd, &new_length);
  if (!new_names) {
    const int error = errno;
    free(old_names);
    return refused(error);
  }
  KEEP_RESULT result = KEEP_DONE;
  for (size_t at = 0; result == KEEP_DONE && at < old_length; at += strlen(old_names + at) + 1) {
    result = copy_attribute(old_fd, new_fd, old_names + at);
  }
  for (size_t at = 0; result == KEEP_DONE && at < new_length; at += strlen(new_names + at) + 1) {
    const char* name = new_names + at;
    if (!listed(old_names, old_length, name) && fremovexattr(new_fd, name) != 0 &&
        errno != ENODATA) {
      result = refused(errno);
    }
  }
  const int error = errno;
  free(old_names);
  free(new_names);
  errno = error;
  return result;
}

}  // namespace

KEEP_RESULT keep_metadata(int old_fd, const struct stat& old, int new_fd) {
  struct stat now;
  if (fstat(new_fd, &now) != 0) return KEEP_FAILED;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(new_fd, old.st_uid, old.st_gid) != 0) {
    return refused(errno);
  }
  const KEEP_RESULT copied = copy_attributes(old_fd, new_fd);
  if (copied != KEEP_DONE) return copied;
  const mode_t mode = old.st_mode & 0777;
  if (fchmod(new_fd, mode) == 0) return KEEP_DONE;
  const int error = errno;
  // Where modes are fixed (FAT), fchmod may refuse what is already so.
  if (fstat(new_fd, &now) == 0 && (now.st_mode & 0777) == mode) return KEEP_DONE;
  return refused(error);
}
