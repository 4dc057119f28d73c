#include "find_tools.hpp"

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

const TOOL_INFO& info_of(TOOL tool) {
  static const TOOL_INFO kNone{static_cast<TOOL>(0), "", ""};
  for (const TOOL_INFO& t : kTools) {
    if (t.tool == tool) return t;
  }
  return kNone;
}

// The first folder of `path_env` that holds `name` as an executable
// regular file: its path in `out` (PATH_MAX bytes). False when none does.
// stat and access only: nothing the PATH names is opened, read or waited
// on, so a name that another user turns into a FIFO or a terminal
// meanwhile can neither hold the run up nor be read.
bool find_program(const char* path_env, const char* name, char* out) {
  const size_t name_length = strlen(name);
  for (const char* dir = path_env;; dir++) {
    const char* end = strchr(dir, ':');
    const size_t n = end ? static_cast<size_t>(end - dir) : strlen(dir);
    if (n + 1 + name_length < PATH_MAX) {
      // An empty folder is the current one.
      const size_t at = n == 0 ? 1 : n;
      memcpy(out, n == 0 ? "." : dir, at);
      out[at] = '/';
      memcpy(out + at + 1, name, name_length + 1);
      struct stat st;
      if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0) return true;
    }
    if (!end) return false;
    dir = end;
  }
}

}  // namespace

const char* tool_name(TOOL tool) {
  return info_of(tool).name;
}

const char* tool_package(TOOL tool) {
  return info_of(tool).package;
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
    if ((wanted & t.tool) && find_program(path_env, t.name, path)) found |= t.tool;
  }
  return found;
}
