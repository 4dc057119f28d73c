// The programs a line on standard error may offer for converting or
// unpacking a file, and which of them this machine has on its PATH.
#ifndef OBRADA_FIND_TOOLS_HPP
#define OBRADA_FIND_TOOLS_HPP

// One bit a program; a set of them is an unsigned.
enum TOOL : unsigned {
  TOOL_PNMTOPLAINPNM = 1u << 0,  // netpbm
  TOOL_PPMTOPGM = 1u << 1,       // netpbm
  TOOL_PNGTOPNM = 1u << 2,       // netpbm
  TOOL_JPEGTOPNM = 1u << 3,      // netpbm
  TOOL_TIFFTOPNM = 1u << 4,      // netpbm
  TOOL_GIFTOPNM = 1u << 5,       // netpbm
  TOOL_BMPTOPNM = 1u << 6,       // netpbm
  TOOL_DWEBP = 1u << 7,          // webp
  TOOL_ZCAT = 1u << 8,           // gzip
  TOOL_XZ = 1u << 9,             // xz-utils
  TOOL_ZSTD = 1u << 10,          // zstd
  TOOL_MAGICK = 1u << 11,        // ImageMagick 7
  TOOL_CONVERT = 1u << 12,       // ImageMagick 6's name, as Debian installs it
};

constexpr unsigned kAllTools = (1u << 13) - 1;

// The program's name, and the Debian package that installs it.
const char* tool_name(TOOL tool);
const char* tool_package(TOOL tool);

// Which of the `wanted` programs the PATH `path_env` (as in the environment:
// folders separated by ':', an empty one meaning the current folder; null
// for the system's default) has as an executable file, each looked up the
// way a shell finds it: the first folder that holds the name counts.
// A program is named by what the PATH has: whatever `convert` is found
// counts as ImageMagick's, as a shell would run it for the command that
// names it. Looks only at names and modes (stat, access); opens, reads and
// runs nothing.
unsigned find_tools(const char* path_env, unsigned wanted);

#endif
