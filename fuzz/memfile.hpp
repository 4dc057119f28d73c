// An in-memory regular file with a path, so that the fuzz targets drive
// read_PGM and write_PGM through the same open/read/write calls the
// program makes.
#ifndef OBRADA_FUZZ_MEMFILE_HPP
#define OBRADA_FUZZ_MEMFILE_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct MEMFILE {
  int fd;
  std::string path;  // /proc/self/fd/N
};

inline MEMFILE memfile_open(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) {
    perror("memfd_create");
    abort();
  }
  return MEMFILE{fd, "/proc/self/fd/" + std::to_string(fd)};
}

// Replaces the file's contents with `size` bytes.
inline void memfile_set(const MEMFILE& f, const void* data, size_t size) {
  if (ftruncate(f.fd, 0) != 0 ||
      (size > 0 && pwrite(f.fd, data, size, 0) != static_cast<ssize_t>(size))) {
    perror("memfile_set");
    abort();
  }
}

inline std::string memfile_get(const MEMFILE& f) {
  std::string bytes;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(f.fd, buf, sizeof buf, at);
    if (got <= 0) break;
    bytes.append(buf, static_cast<size_t>(got));
    at += got;
  }
  return bytes;
}

#endif
