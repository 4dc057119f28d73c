#include "find_tools.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

struct TOOL_INFO {
  TOOL tool;
  const char* name;
  const char* package;
};

const TOOL_INFO kTools[] = {
    {TOOL_PNMTOPLAINPNM, "pnmtoplainpnm", "netpbm"},
    {TOOL_PPMTOPGM, "ppmtopgm", "netpbm"},
    {TOOL_PNGTOPNM, "pngtopnm", "netpbm"},
    {TOOL_JPEGTOPNM, "jpegtopnm", "netpbm"},
    {TOOL_TIFFTOPNM, "tifftopnm", "netpbm"},
    {TOOL_GIFTOPNM, "giftopnm", "netpbm"},
    {TOOL_BMPTOPNM, "bmptopnm", "netpbm"},
    {TOOL_DWEBP, "dwebp", "webp"},
    {TOOL_ZCAT, "zcat", "gzip"},
    {TOOL_XZ, "xz", "xz-utils"},
    {TOOL_ZSTD, "zstd", "zstd"},
    {TOOL_MAGICK, "magick", "imagemagick"},
    {TOOL_CONVERT, "convert", "imagemagick"},
};

const TOOL_INFO* info_of(TOOL tool) {
  for (const TOOL_INFO& t : kTools) {
    if (t.tool == tool) return &t;
  }
  return nullptr;
}

// The first folder of `path_env` that holds `name` as an executable
// regular file: its path in `out` (PATH_MAX bytes). False when none does.
bool find_program(const char* path_env, const char* name, char* out) {
  const size_t name_length = strlen(name);
  for (const char* dir = path_env;; dir++) {
    const char* end = strchr(dir, ':');
    const size_t n = end ? static_cast<size_t>(end - dir) : strlen(dir);
    if (n + 1 + name_length < PATH_MAX) {
      // An empty folder is the current one.
      size_t at = 0;
      if (n == 0) {
        out[at++] = '.';
      } else {
        memcpy(out, dir, n);
        at = n;
      }
      out[at++] = '/';
      memcpy(out + at, name, name_length + 1);
      struct stat st;
      if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0) return true;
    }
    if (!end) return false;
    dir = end;
  }
}

// True when the (first 64 KiB of the) program at `path` is an ELF file that
// names libMagickWand, the library ImageMagick's command-line programs are
// built on: one built by hand and installed without Debian's links.
bool links_magick_wand(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[1 << 16];
  const ssize_t got = read(fd, block, sizeof block);
  close(fd);
  if (got < 4 || memcmp(block,
                        "\x7f"
                        "ELF",
                        4) != 0)
    return false;
  return memmem(block, static_cast<size_t>(got), "libMagickWand", 13) != nullptr;
}

// Whether the `convert` found at `path` is ImageMagick's. Debian installs
// it as a link through /etc/alternatives to convert-im6.q16 (or -im7, or a
// -hdri build); ImageMagick 7 makes convert a link to magick.
bool is_imagemagick(const char* path) {
  char real[PATH_MAX];
  if (!realpath(path, real)) return false;
  const char* slash = strrchr(real, '/');
  const char* base = slash ? slash + 1 : real;
  if (strncmp(base, "convert-im", 10) == 0 || strcmp(base, "magick") == 0) return true;
  return links_magick_wand(real);
}

}  // namespace

const char* tool_name(TOOL tool) {
  const TOOL_INFO* t = info_of(tool);
  return t ? t->name : "";
}

const char* tool_package(TOOL tool) {
  const TOOL_INFO* t = info_of(tool);
  return t ? t->package : "";
}

unsigned find_tools(const char* path_env, unsigned wanted) {
  char fallback[256] = "/usr/bin:/bin";
  if (!path_env) {
    // What a shell searches when PATH is not set.
    const size_t n = confstr(_CS_PATH, fallback, sizeof fallback);
    if (n == 0 || n > sizeof fallback) strcpy(fallback, "/usr/bin:/bin");
    path_env = fallback;
  }
  unsigned found = 0;
  char path[PATH_MAX];
  for (const TOOL_INFO& t : kTools) {
    if (!(wanted & t.tool) || !find_program(path_env, t.name, path)) continue;
    if (t.tool == TOOL_CONVERT && !is_imagemagick(path)) continue;
    found |= t.tool;
  }
  return found;
}
