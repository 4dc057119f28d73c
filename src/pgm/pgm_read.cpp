// The plain PGM reader: one forward pass over the file through a fixed
// buffer, one tokenizer for every number, and a reason for every refusal.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "eight_digits.hpp"
#include "pgm.hpp"
#include "pgm_read_simd.hpp"
#include "white_space.hpp"

namespace {

// How much one read asks for. The fuzz build asks for much less
// (fuzz/CMakeLists.txt says how much and why), so that short inputs cross
// many refills.
#if defined(OBRADA_READ_CHUNK)
constexpr size_t kReadChunk = OBRADA_READ_CHUNK;
#else
constexpr size_t kReadChunk = size_t{1} << 18;
#endif
// The report's magic is copied from the first chunk. Nothing else depends
// on the chunk's size: every scan tests for the end of the buffer, and a
// kernel takes a block only where it has the bytes for it.
static_assert(kReadChunk >= sizeof(PGM_REPORT::magic), "the first chunk holds the magic");

// The whole read, with every entry point's choices: the kernel, and who is
// told how far it has come.
GRID* read_PGM_watched(const char* path, PGM_REPORT* report, READ_KERNEL kernel,
                       const PROGRESS* progress);

// A forward-only view of the file through one fixed buffer of kReadChunk + 1
// bytes. buf[len] is always 0, a sentinel that is neither white space nor a
// digit, so the scans below test for the end of the buffer only when they
// stop.
struct SOURCE {
  int fd;
  unsigned char* buf;
  size_t pos;
  size_t len;
  uint64_t offset;       // file offset of buf[0]
  uint64_t token_start;  // file offset of the last number read_integer began
  bool done;             // end of file or read error seen
  int error;             // errno of a failed read, 0 when none failed
  // Told of every chunk read (null: nobody is), with the file's length as
  // the total (0 when not known).
  const PROGRESS* progress;
  uint64_t size;
};

// Replaces the (fully consumed) buffer with the next chunk of the file.
// Returns false at the end of the file and when a read fails; a failure is
// kept in s->error, so that it is never mistaken for the end of the file.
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
      if (s->progress) s->progress->call(s->progress->context, s->offset + s->len, s->size);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) s->error = errno;
    s->done = true;
  }
  return false;
}

// The byte at the read position, or -1 at the end of the file.
inline int current(SOURCE* s) {
  if (s->pos == s->len && !refill(s)) return -1;
  return s->buf[s->pos];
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
  IN_LINE,  // first and size line: blanks other than \n are skipped
  TOKEN,    // maximum and samples: all white space is skipped, the number
            // must be followed by white space or the end of the file
};

enum NUMBER {
  NUMBER_OK,
  NUMBER_BAD,   // something other than a whole number in the 32-bit range
  NUMBER_NONE,  // the end of the file (TOKEN) or of the line (IN_LINE) came first
};

// The one tokenizer for every number in the file: an optional sign, then at
// least one decimal digit, in the signed 32-bit range. On success the byte
// after the digits is not consumed; an IN_LINE number may be followed by
// anything. s->token_start is set to where the number begins.
NUMBER read_integer(SOURCE* s, FIELD field, int32_t* out) {
  int c;
  for (;;) {
    c = s->buf[s->pos];
    if (is_space(c) && !(field == IN_LINE && c == '\n')) {
      s->pos++;
      continue;
    }
    if (s->pos < s->len) break;
    if (!refill(s)) return NUMBER_NONE;
  }
  if (field == IN_LINE && c == '\n') return NUMBER_NONE;
  s->token_start = s->offset + s->pos;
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
      if (value > limit) return NUMBER_BAD;
      any = true;
      s->pos++;
      continue;
    }
    // The digits may run on into the next chunk.
    if (s->pos == s->len && refill(s)) continue;
    break;
  }
  if (!any) return NUMBER_BAD;
  if (field == TOKEN && s->pos < s->len && !is_space(s->buf[s->pos])) return NUMBER_BAD;
  *out =
      static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  return NUMBER_OK;
}

// read_integer(s, TOKEN, out) with a fast path for the common case: a run
// of one to seven digits, well inside the buffer, followed by white space.
// The digits are found and converted eight bytes at a time, without a
// branch per digit, in words of the given byte order (eight_digits.hpp);
// anything else goes through read_integer. The eight-byte load stays
// inside the chunk: it is made only when 16 bytes remain.
template <WORD_ORDER order>
inline NUMBER read_token(SOURCE* s, int32_t* out) {
  const unsigned char* p = s->buf + s->pos;
  while (is_space(*p)) p++;  // stops at the sentinel at the latest
  if (s->buf + s->len - p >= 16) {
    const unsigned digits = leading_digits<order>(load_word<order>(p));
    if (digits > 0 && digits < 8 && is_space(p[digits])) {
      *out = static_cast<int32_t>(eight_digits<order>(p, digits));
      s->pos = static_cast<size_t>(p - s->buf) + digits;
      return NUMBER_OK;
    }
  }
  s->pos = static_cast<size_t>(p - s->buf);
  return read_integer(s, TOKEN, out);
}

// What the rest of the first line, after "P2", holds: its first three
// numbers and how many numbers stand there, when nothing but whole numbers
// does (up to the line's end or a "#").
struct FIRST_LINE {
  int32_t numbers[3];
  uint64_t count;
  bool only_numbers;
  bool ends_file;  // the last number is the file's last byte
};

// Reads the rest of the first line. Some writers put the whole header
// there ("P2 70 46 255"); the size line is still what counts, but when the
// line is exactly two or three whole numbers the caller holds the size line
// to their first two, so that such a file is told from one whose first line
// merely repeats the size. Numbers past the third are only counted: a file
// that is all on its first line shows itself by them when it ends. A "#"
// ends the numbers. Returns false when the file ends before the line does.
bool read_first_line(SOURCE* s, FIRST_LINE* first) {
  *first = FIRST_LINE{{0, 0, 0}, 0, true, false};
  for (;;) {
    int32_t v = 0;
    const NUMBER n = read_integer(s, IN_LINE, &v);
    if (n == NUMBER_NONE) break;
    // A comment may close the line ("P2 70 46 255 # by hand").
    if (n == NUMBER_BAD && s->buf[s->pos] == '#') break;
    const int next = current(s);
    if (n == NUMBER_BAD || (next >= 0 && !is_space(next))) {
      first->only_numbers = false;
      break;
    }
    if (first->count < 3) first->numbers[first->count] = v;
    first->count++;
    if (next < 0) {
      first->ends_file = true;
      break;
    }
  }
  return skip_line(s);
}

// True when a first line that nothing but comments follows holds a whole
// image in netpbm's reading: a positive width and height, the maximum and
// at least width * height samples. Fills the report's size for the reason.
bool whole_image_on_first_line(const FIRST_LINE& first, PGM_REPORT* r) {
  if (!first.only_numbers || first.count < 3) return false;
  if (first.numbers[0] <= 0 || first.numbers[1] <= 0) return false;
  const uint64_t count =
      static_cast<uint64_t>(first.numbers[0]) * static_cast<uint64_t>(first.numbers[1]);
  if (first.count - 3 < count) return false;
  r->width = first.numbers[0];
  r->height = first.numbers[1];
  r->maximum = first.numbers[2];
  r->count = count;
  r->ends_in_last_sample = first.count - 3 == count && first.ends_file;
  return true;
}

// Whether a regular file's last byte is a digit: for a file whose size line
// holds the maximum, whose last sample then ends the file. 0 for
// `file_size` (a file that is not regular) gives false.
bool last_byte_is_digit(int fd, uint64_t file_size) {
  if (file_size == 0) return false;
  unsigned char last = 0;
  ssize_t got;
  do {
    got = pread(fd, &last, 1, static_cast<off_t>(file_size - 1));
  } while (got < 0 && errno == EINTR);
  return got == 1 && last - unsigned{'0'} < 10;
}

// Counts the lines up to a file offset, for the report of a bad sample: the
// reader does not count them as it goes. Regular files only; 0 when the
// count cannot be made.
uint64_t line_at(int fd, uint64_t offset) {
  unsigned char block[1 << 16];
  uint64_t line = 1;
  uint64_t at = 0;
  while (at < offset) {
    const size_t want =
        offset - at < sizeof block ? static_cast<size_t>(offset - at) : sizeof block;
    const ssize_t got = pread(fd, block, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    for (const unsigned char* p = block;
         (p = static_cast<const unsigned char*>(memchr(p, '\n', block + got - p))) != nullptr;
         p++) {
      line++;
    }
    at += static_cast<uint64_t>(got);
  }
  return line;
}

// The reason for a file whose size line held `maximum` too and whose
// samples were all there after it. `file_size` is 0 for a file that is
// not regular, whose last byte cannot be looked at again.
PGM_ERROR maximum_on_size_line_reason(SOURCE* s, uint64_t file_size, int32_t maximum,
                                      PGM_REPORT* r) {
  r->maximum = maximum;
  r->ends_in_last_sample = last_byte_is_digit(s->fd, file_size);
  return PGM_MAXIMUM_ON_SIZE_LINE;
}

// Parses the header and the samples of an open file into *grid. Returns
// PGM_OK or the reason there is no image, with the details in *r.
// `kernel`, when not null, takes the samples it can (see pgm_read_simd.hpp)
// before each one that read_token reads; `order` is the byte order of
// read_token's words.
template <WORD_ORDER order>
PGM_ERROR parse_PGM(SOURCE* s, bool regular, uint64_t file_size, SAMPLE_KERNEL kernel,
                    PGM_REPORT* r, GRID** grid) {
  if (current(s) < 0) return s->error ? PGM_READ_FAILED : PGM_EMPTY;
  r->magic_length = static_cast<uint32_t>(s->len < sizeof r->magic ? s->len : sizeof r->magic);
  memcpy(r->magic, s->buf, r->magic_length);
  if (s->buf[0] != 'P') return PGM_NOT_P2;
  s->pos++;
  if (current(s) != '2') return PGM_NOT_P2;
  s->pos++;
  FIRST_LINE first;
  bool header_ends = !read_first_line(s, &first);

  // Comments are recognised only here, directly after the first line.
  while (!header_ends) {
    const int c = current(s);
    if (c != '#') {
      header_ends = c < 0;
      break;
    }
    header_ends = !skip_line(s);
  }
  if (header_ends) {
    return whole_image_on_first_line(first, r) ? PGM_ALL_ON_ONE_LINE : PGM_HEADER_ENDS;
  }
  const bool first_line_size = first.only_numbers && (first.count == 2 || first.count == 3);

  int32_t width = 0;
  int32_t height = 0;
  const bool two = read_integer(s, IN_LINE, &width) == NUMBER_OK &&
                   read_integer(s, IN_LINE, &height) == NUMBER_OK;
  // A first line with a size of its own that the size line does not repeat
  // means the header stood on the first line: what follows it are samples,
  // and taking them for the size would give a wrong picture.
  if (first_line_size && (!two || first.numbers[0] != width || first.numbers[1] != height)) {
    r->width = first.numbers[0];
    r->height = first.numbers[1];
    return PGM_FIRST_LINE_SIZE;
  }
  if (!two) return PGM_BAD_SIZE_LINE;
  r->width = width;
  r->height = height;
  if (width <= 0 || height <= 0) return PGM_SIZE_NOT_POSITIVE;
  // A third number here is ignored, but netpbm takes it for the maximum;
  // when the file then lacks one sample it is kept for the reason.
  int32_t third = 0;
  const bool maximum_on_size_line =
      read_integer(s, IN_LINE, &third) == NUMBER_OK && (current(s) < 0 || is_space(current(s)));
  skip_line(s);  // a missing line feed shows up as a missing maximum below

  int32_t maximum = 0;  // read only to be skipped: samples are not rescaled
  if (read_token<order>(s, &maximum) != NUMBER_OK) return PGM_BAD_MAXIMUM;

  // width * height < 2^62 cannot overflow 64 bits.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  r->count = count;
  if (regular) {
    // A sample takes at least two bytes, a separator and a digit, so a file
    // that cannot back the claimed size is refused before anything is
    // allocated for it.
    const uint64_t consumed = s->offset + s->pos;
    const uint64_t remaining = file_size > consumed ? file_size - consumed : 0;
    if (remaining / 2 < count) {
      // Taking the first sample for the maximum leaves count - 1 samples
      // at most; all of them there means the maximum stood on the size line.
      if (!maximum_on_size_line) return PGM_TOO_SHORT;
      uint64_t more = 0;
      int32_t v;
      while (more < count - 1 && read_token<order>(s, &v) == NUMBER_OK) more++;
      if (more < count - 1) return PGM_TOO_SHORT;
      return maximum_on_size_line_reason(s, file_size, third, r);
    }
  }

  GRID* g = new_GRID(width, height);
  if (!g) return PGM_TOO_LARGE;
  double(*data)[2] = g->data;
  uint32_t largest = 0;  // of |sample|; 2^31 fits
  for (uint64_t i = 0; i < count; i++) {
    if (kernel) {
      const SAMPLE_RUN run = kernel(s->buf + s->pos, s->buf + s->len, data + i, count - i);
      s->pos += run.bytes;
      i += run.samples;
      largest = run.largest > largest ? run.largest : largest;
      if (i == count) break;
    }
    int32_t v;
    const NUMBER n = read_token<order>(s, &v);
    if (n != NUMBER_OK) {
      free_GRID(g);
      r->sample = i;
      if (n == NUMBER_NONE && maximum_on_size_line && i + 1 == count) {
        return maximum_on_size_line_reason(s, file_size, third, r);
      }
      return n == NUMBER_NONE ? PGM_ENDS_EARLY : PGM_BAD_SAMPLE;
    }
    const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    largest = magnitude > largest ? magnitude : largest;
    data[i][0] = v;
    data[i][1] = 0.0;
  }
  r->largest_magnitude = largest;
  *grid = g;
  return PGM_OK;
}

}  // namespace

GRID* read_PGM(const char* path) {
  return read_PGM_with(path, READ_OPTIONS{}, nullptr);
}

GRID* read_PGM_with(const char* path, READ_OPTIONS options, PGM_REPORT* report) {
  const READ_KERNEL kernel =
      options.kernel == READ_FASTEST ? fastest_read_kernel() : options.kernel;
  return read_PGM_watched(path, report, kernel, options.progress);
}

namespace {

GRID* read_PGM_watched(const char* path, PGM_REPORT* report, READ_KERNEL kernel,
                       const PROGRESS* progress) {
  PGM_REPORT local;
  PGM_REPORT* r = report ? report : &local;
  *r = PGM_REPORT{};
  r->error = PGM_OPEN_FAILED;
  if (!path) {
    r->sys_errno = EINVAL;
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r->sys_errno = errno;
    return nullptr;
  }
  GRID* grid = nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    r->error = PGM_READ_FAILED;
    r->sys_errno = errno;
  } else if (S_ISDIR(st.st_mode)) {
    r->error = PGM_IS_DIRECTORY;
  } else {
    const bool regular = S_ISREG(st.st_mode);
    const uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    unsigned char* buf = static_cast<unsigned char*>(malloc(kReadChunk + 1));
    SOURCE s{fd, buf, 0, 0, 0, 0, false, 0, progress, size};
    if (!s.buf) {
      r->error = PGM_TOO_LARGE;
    } else {
      s.buf[0] = 0;
      // The words in the other byte order are for the tests alone: they
      // run, on this machine, the arithmetic of a machine of that order.
      r->error = kernel == READ_PORTABLE_SWAPPED
                     ? parse_PGM<kSwappedOrder>(&s, regular, size, nullptr, r, &grid)
                     : parse_PGM<kLoadOrder>(&s, regular, size, sample_kernel(kernel), r, &grid);
      // A failed read is the reason whatever the parse made of the bytes
      // before it: only a real end of file ends the samples.
      if (s.error != 0) {
        free_GRID(grid);
        grid = nullptr;
        r->error = PGM_READ_FAILED;
        r->sys_errno = s.error;
      } else if (r->error == PGM_BAD_SAMPLE && regular) {
        r->line = line_at(fd, s.token_start);
      }
      free(s.buf);
    }
  }
  close(fd);
  return grid;
}

}  // namespace
