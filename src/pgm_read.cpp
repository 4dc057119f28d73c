#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pgm.hpp"

namespace {

// ---------------------------------------------------------------------------
// Reading

constexpr size_t kReadChunk = size_t{1} << 18;
constexpr size_t kPad = 16;

// A forward-only view of the file through one fixed buffer. buf[len] is
// always 0, a sentinel that is neither white space nor a digit, so the scans
// below test for the end of the buffer only when they stop. kPad bytes stay
// readable past the chunk for the eight-byte loads of read_token.
struct SOURCE {
  int fd;
  unsigned char* buf;  // kReadChunk + kPad bytes
  size_t pos;
  size_t len;
  uint64_t offset;  // file offset of buf[0]
  bool done;        // end of file or read error seen
};

// Replaces the (fully consumed) buffer with the next chunk of the file.
// Returns false at the end of the file; a read error counts as the end.
bool refill(SOURCE* s) {
  s->offset += s->len;
  s->pos = 0;
  s->len = 0;
  s->buf[0] = 0;
  while (!s->done) {
    const ssize_t got = read(s->fd, s->buf, kReadChunk);
    if (got > 0) {
      s->len = static_cast<size_t>(got);
      s->buf[s->len] = 0;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    s->done = true;
  }
  return false;
}

// The byte at the read position, or -1 at the end of the file.
inline int current(SOURCE* s) {
  if (s->pos == s->len && !refill(s)) return -1;
  return s->buf[s->pos];
}

// The C locale's white space: blank, \t, \n, \v, \f, \r.
inline bool is_space(unsigned c) {
  return c == ' ' || (c - '\t') <= ('\r' - '\t');
}

// Consumes the rest of the current line, its line feed included, however
// long it is. Returns false when the file ends before a line feed.
bool skip_line(SOURCE* s) {
  for (;;) {
    const void* nl = memchr(s->buf + s->pos, '\n', s->len - s->pos);
    if (nl) {
      s->pos = static_cast<size_t>(static_cast<const unsigned char*>(nl) - s->buf) + 1;
      return true;
    }
    s->pos = s->len;
    if (!refill(s)) return false;
  }
}

enum FIELD {
  IN_LINE,  // size line: blanks other than \n are skipped, anything may follow
  TOKEN,    // maximum and samples: all white space is skipped, the number
            // must be followed by white space or the end of the file
};

// The one tokenizer for every number in the file: an optional sign, then at
// least one decimal digit, in the signed 32-bit range. Returns false for a
// missing, malformed or out-of-range number. On success the byte after the
// digits is not consumed.
bool read_integer(SOURCE* s, FIELD field, int32_t* out) {
  int c;
  for (;;) {
    c = s->buf[s->pos];
    if (is_space(static_cast<unsigned>(c)) && !(field == IN_LINE && c == '\n')) {
      s->pos++;
      continue;
    }
    if (s->pos < s->len) break;
    if (!refill(s)) return false;
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    s->pos++;
  }
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t value = 0;
  bool any = false;
  for (;;) {
    const unsigned digit = s->buf[s->pos] - unsigned{'0'};
    if (digit < 10) {
      value = value * 10 + digit;
      if (value > limit) return false;
      any = true;
      s->pos++;
      continue;
    }
    // The digits may run on into the next chunk.
    if (s->pos == s->len && refill(s)) continue;
    break;
  }
  if (!any) return false;
  if (field == TOKEN && s->pos < s->len && !is_space(s->buf[s->pos])) return false;
  *out =
      static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  return true;
}

// read_integer(s, TOKEN, out) with a fast path for the common case: a run
// of one to seven digits, well inside the buffer, followed by white space.
// The digits are found and converted eight bytes at a time, without a
// branch per digit; anything else goes through read_integer.
inline bool read_token(SOURCE* s, int32_t* out) {
  const unsigned char* p = s->buf + s->pos;
  while (is_space(*p)) p++;  // stops at the sentinel at the latest
  if (s->buf + s->len - p >= 16) {
    uint64_t chunk;
    memcpy(&chunk, p, 8);
    // A byte is a digit when its high nibble is 3 and adding 6 keeps it so.
    // A carry out of a byte of 0xFA or above only disturbs the bytes after
    // it, and only the first non-digit counts.
    const uint64_t nibbles = 0xF0F0F0F0F0F0F0F0u;
    const uint64_t threes = 0x3030303030303030u;
    const uint64_t other =
        ((chunk & nibbles) ^ threes) | (((chunk + 0x0606060606060606u) & nibbles) ^ threes);
    const unsigned digits = other ? static_cast<unsigned>(__builtin_ctzll(other)) >> 3 : 8;
    if (digits > 0 && digits < 8 && is_space(p[digits])) {
      // Digit values, the first in the lowest byte, shifted up so that the
      // empty places read as leading zeros; then pairs, quads, all eight.
      uint64_t v = (chunk - threes) << (8 * (8 - digits));
      v = (v * 10) + (v >> 8);
      v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
           (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
          32;
      *out = static_cast<int32_t>(v);
      s->pos = static_cast<size_t>(p - s->buf) + digits;
      return true;
    }
  }
  s->pos = static_cast<size_t>(p - s->buf);
  return read_integer(s, TOKEN, out);
}

// Parses the header and the samples of an open file. Returns null for any
// of the reasons listed at read_PGM.
GRID* parse_PGM(SOURCE* s, bool regular, uint64_t file_size) {
  if (current(s) != 'P') return nullptr;
  s->pos++;
  if (current(s) != '2') return nullptr;
  if (!skip_line(s)) return nullptr;

  // Comments are recognised only here, directly after the first line.
  for (;;) {
    const int c = current(s);
    if (c < 0) return nullptr;
    if (c != '#') break;
    if (!skip_line(s)) return nullptr;
  }

  int32_t width = 0;
  int32_t height = 0;
  if (!read_integer(s, IN_LINE, &width) || !read_integer(s, IN_LINE, &height)) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  skip_line(s);  // a missing line feed shows up as a missing maximum below

  int32_t maximum = 0;  // read only to be skipped: samples are not rescaled
  if (!read_token(s, &maximum)) return nullptr;

  // width * height < 2^62 cannot overflow 64 bits.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (regular) {
    // A sample takes at least two bytes, a separator and a digit, so a file
    // that cannot back the claimed size is refused before anything is
    // allocated for it.
    const uint64_t consumed = s->offset + s->pos;
    const uint64_t remaining = file_size > consumed ? file_size - consumed : 0;
    if (remaining / 2 < count) return nullptr;
  }

  GRID* grid = new_GRID(width, height);
  if (!grid) return nullptr;
  double(*data)[2] = grid->data;
  for (uint64_t i = 0; i < count; i++) {
    int32_t v;
    if (!read_token(s, &v)) {
      free_GRID(grid);
      return nullptr;
    }
    data[i][0] = v;
    data[i][1] = 0.0;
  }
  return grid;
}

}  // namespace

GRID* read_PGM(const char* path) {
  return read_PGM_report(path, nullptr);
}

GRID* read_PGM_report(const char* path, PGM_REPORT* report) {
  if (report) *report = PGM_REPORT{};
  if (!path) return nullptr;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  GRID* grid = nullptr;
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
    SOURCE s{fd, static_cast<unsigned char*>(calloc(kReadChunk + kPad, 1)), 0, 0, 0, false};
    if (s.buf) {
      const bool regular = S_ISREG(st.st_mode);
      grid = parse_PGM(&s, regular, regular ? static_cast<uint64_t>(st.st_size) : 0);
      free(s.buf);
    }
  }
  close(fd);
  return grid;
}
