#include "pgm.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GRID* new_GRID(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Division form, so the product cannot overflow on the way to the check.
  if (static_cast<size_t>(width) > SIZE_MAX / sizeof(double[2]) / static_cast<size_t>(height)) {
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(double[2]);
  GRID* grid = static_cast<GRID*>(malloc(sizeof(GRID)));
  if (!grid) return nullptr;
  // A large image is aligned to, and asks for, 2 MiB pages: filling it
  // would otherwise spend a good part of the read in page faults.
  const size_t huge = size_t{1} << 21;
  void* data = nullptr;
  if (posix_memalign(&data, bytes >= 2 * huge ? huge : 64, bytes) != 0) {
    free(grid);
    return nullptr;
  }
  if (bytes >= 2 * huge) madvise(data, bytes & ~(huge - 1), MADV_HUGEPAGE);
  grid->width = width;
  grid->height = height;
  grid->data = static_cast<double(*)[2]>(data);
  return grid;
}

void free_GRID(GRID* grid) {
  if (!grid) return;
  free(grid->data);
  free(grid);
}

double assign(double re, double im, char which) {
  return which == 'i' ? im : re;
}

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

// ---------------------------------------------------------------------------
// Writing

constexpr size_t kLevelsPerLine = 15;
constexpr size_t kLineBytes = kLevelsPerLine * 4 + 1;
constexpr size_t kWriteLines = 4096;

// "%4d" of every level 0..255, four bytes each.
constexpr std::array<char, 256 * 4> make_fields() {
  std::array<char, 256 * 4> t{};
  for (int level = 0; level < 256; level++) {
    char* f = &t[static_cast<size_t>(level) * 4];
    f[0] = ' ';
    f[1] = level >= 100 ? static_cast<char>('0' + level / 100) : ' ';
    f[2] = level >= 10 ? static_cast<char>('0' + level / 10 % 10) : ' ';
    f[3] = static_cast<char>('0' + level % 10);
  }
  return t;
}
constexpr std::array<char, 256 * 4> kFields = make_fields();

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// How a value becomes a level: the stretch (or its absence) is decided once
// for the whole image.
struct LEVELS {
  bool stretch;
  bool flat;     // stretched, but the range is empty or only round-off
  double lo;     // smallest finite value, scaled
  double hi;     // largest finite value, unscaled: it maps to 255 exactly
  double range;  // (hi - lo), scaled
  double scale;  // 1, or 2^-8 when 255 * (hi - lo) would overflow
};

// `values` is the selected part of the first sample, the others follow two
// doubles apart (see write_PGM).
LEVELS plan_levels(const double* values, int normalize, size_t count) {
  LEVELS l{};
  l.stretch = normalize != 0;
  if (!l.stretch) return l;
  size_t i = 0;
  while (i < count && !std::isfinite(values[2 * i])) i++;
  if (i == count) {
    l.flat = true;
    return l;
  }
  double lo = values[2 * i];
  double hi = lo;
  for (; i < count; i++) {
    const double v = values[2 * i];
    if (!std::isfinite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // A flat image comes back from the transforms with last-bit noise; a range
  // that small is treated as no range at all.
  l.flat = !(hi - lo > 1e-10 * std::fmax(std::fabs(hi), std::fabs(lo)));
  // For a range near the top of the doubles, a power-of-two scale keeps the
  // product 255 * (v - lo) finite without changing the truncated result.
  l.scale = std::isfinite(255.0 * (hi - lo)) ? 1.0 : 1.0 / 256.0;
  l.lo = lo * l.scale;
  l.hi = hi;
  l.range = hi * l.scale - l.lo;
  return l;
}

// The levels of n values standing two doubles apart (one part of each
// sample). No branch depends on a value, so the loops vectorise; every
// select comes before the conversion, which only ever sees 0..255.
void fill_levels(const LEVELS& l, const double* v, size_t n, uint8_t* out) {
  if (l.stretch && l.flat) {
    memset(out, 0, n);
    return;
  }
  if (l.stretch) {
    for (size_t k = 0; k < n; k++) {
      const double x = v[2 * k];
      // Product before division, then truncation, as the levels always were.
      double level = 255.0 * (x * l.scale - l.lo) / l.range;
      level = level < 255.0 ? level : 255.0;
      // The largest value is 255 by definition; computed, it could land one
      // rounding step short and truncate to 254.
      level = x == l.hi ? 255.0 : level;
      level = std::fabs(x) <= DBL_MAX ? level : 0.0;  // not finite
      out[k] = static_cast<uint8_t>(static_cast<int>(level));
    }
    return;
  }
  for (size_t k = 0; k < n; k++) {
    const double x = v[2 * k];
    // Halves round up; levels above the header's maximum would corrupt the
    // file, so they are capped.
    double level = x + 0.5;
    level = level < 255.0 ? level : 255.0;
    level = x >= 0.0 ? level : 0.0;                 // below zero, or NaN
    level = std::fabs(x) <= DBL_MAX ? level : 0.0;  // infinite
    out[k] = static_cast<uint8_t>(static_cast<int>(level));
  }
}

}  // namespace

GRID* read_PGM(const char* path) {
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

bool write_PGM(const char* path, const GRID* grid, char which, int normalize) {
  if (!path || !grid || !grid->data || grid->width <= 0 || grid->height <= 0) return false;
  const size_t count = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  // The part of each sample that assign selects.
  const double* values = &grid->data[0][assign(0.0, 1.0, which) == 1.0 ? 1 : 0];
  const LEVELS levels = plan_levels(values, normalize, count);

  // One block of levels and the text they make, written together.
  const size_t block = kWriteLines * kLevelsPerLine;
  char* buf = static_cast<char*>(malloc(kWriteLines * kLineBytes + 1 + block));
  if (!buf) return false;
  uint8_t* lv = reinterpret_cast<uint8_t*>(buf + kWriteLines * kLineBytes + 1);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    free(buf);
    return false;
  }

  const int head = snprintf(buf, kWriteLines * kLineBytes,
                            "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n"
                            "# Edo Marn, Kelsbrook University\n%d %d\n255\n",
                            grid->width, grid->height);
  bool ok = head > 0 && write_all(fd, buf, static_cast<size_t>(head));

  // The line count runs across image rows: a line feed after every
  // fifteenth level, and one more after the last. Blocks hold whole lines.
  for (size_t i = 0; ok && i < count; i += block) {
    const size_t n = count - i < block ? count - i : block;
    fill_levels(levels, values + 2 * i, n, lv);
    char* p = buf;
    for (size_t k = 0; k < n; k++) {
      memcpy(p, &kFields[lv[k] * 4u], 4);
      p += 4;
      if (k % kLevelsPerLine == kLevelsPerLine - 1) *p++ = '\n';
    }
    if (i + n == count) *p++ = '\n';
    ok = write_all(fd, buf, static_cast<size_t>(p - buf));
  }
  free(buf);
  if (close(fd) != 0) ok = false;
  return ok;
}
