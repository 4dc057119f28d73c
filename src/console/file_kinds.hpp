// What a file that is not a plain PGM is, told by its first bytes, and how
// it becomes one.
#ifndef OBRADA_FILE_KINDS_HPP
#define OBRADA_FILE_KINDS_HPP

#include <cstddef>

// How a kind of file is made into a plain PGM.
enum CONVERSION {
  CONVERT_PLAIN,   // a grey netpbm file: pnmtoplainpnm
  CONVERT_GREY,    // another netpbm file: ppmtopgm | pnmtoplainpnm
  CONVERT_DECODE,  // an image: `decoder` | ppmtopgm | pnmtoplainpnm
  CONVERT_WEBP,    // dwebp, which netpbm cannot read, then as a decoded image
  CONVERT_UNPACK,  // compressed by `decoder`: unpack it, then load what comes out
};

struct FILE_KIND {
  const char* magic;  // the first bytes; '?' stands for any byte
  size_t magic_length;
  const char* what;  // in Croatian, after "to je " or "datoteka je sažeta "
  CONVERSION conversion;
  const char* decoder;  // the program, for CONVERT_DECODE and CONVERT_UNPACK
  const char* package;  // Debian's packages of the command, as a line names them
  const char* suffix;   // for CONVERT_UNPACK: the name's usual ending, dropped
};

// The kind whose magic the n bytes at `head` begin with, or null.
const FILE_KIND* file_kind(const unsigned char* head, size_t n);

#endif
