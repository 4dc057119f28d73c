#include <errno.h>
#include <unistd.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pgm.hpp"
#include "pgm_write_simd.hpp"
#include "replace_file.hpp"

namespace {

// The writer's report of how the file layer ended.
WRITE_REPORT report_of(const FILE_RESULT& f) {
  WRITE_REPORT r{WRITE_FAILED, f.sys_errno};
  switch (f.error) {
    case FILE_OK:
      r.error = WRITE_OK;
      break;
    case FILE_OPEN_FAILED:
      r.error = WRITE_OPEN_FAILED;
      break;
    case FILE_NAME_ENDS_IN_SLASH:
      r.error = WRITE_NAME_ENDS_IN_SLASH;
      break;
    case FILE_TOO_LARGE:
      r.error = WRITE_TOO_LARGE;
      break;
    case FILE_FAILED:
      r.error = WRITE_FAILED;
      break;
    case FILE_TARGET_REPLACED:
      r.error = WRITE_TARGET_REPLACED;
      break;
    case FILE_NAME_TAKEN:
      r.error = WRITE_NAME_TAKEN;
      break;
    case FILE_PLANTED:
      r.error = WRITE_PLANTED;
      break;
  }
  r.kind = f.kind;
  r.owner = f.owner;
  r.folder_owner = f.folder_owner;
  r.through_link = f.through_link;
  return r;
}

// ---------------------------------------------------------------------------
// Writing

constexpr size_t kWriteLines = 4096;

// The whole write, with every entry point's choices: the kernel, and who is
// told how far it has come.
bool write_PGM_watched(const char* path, VALUES values, int32_t width, int32_t height,
                       int normalize, double round_off, WRITE_REPORT* report, WRITE_KERNEL how,
                       const PROGRESS* progress);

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
    // A write that takes nothing would keep this loop spinning for ever.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// The smallest and largest finite of the values; false when none is
// finite.
bool find_range(VALUES values, size_t count, double* lo_out, double* hi_out) {
  const double* v0 = values.first;
  const size_t stride = stride_of(values.layout);
  size_t i = 0;
  while (i < count && !std::isfinite(v0[i * stride])) i++;
  if (i == count) return false;
  double lo = v0[i * stride];
  double hi = lo;
  for (; i < count; i++) {
    const double v = v0[i * stride];
    if (!std::isfinite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  *lo_out = lo;
  *hi_out = hi;
  return true;
}

// how picks a kernel only on x86-64; elsewhere there is none to pick.
LEVELS plan_levels(VALUES values, int normalize, size_t count, double round_off,
                   [[maybe_unused]] WRITE_KERNEL how) {
  LEVELS l{};
  l.stretch = normalize != 0;
  if (!l.stretch) return l;
  double lo = 0;
  double hi = 0;
  bool found;
#if defined(__x86_64__)
  if (how == WRITE_AVX2)
    found = avx2_range(values, count, &lo, &hi);
  else
#endif
    found = find_range(values, count, &lo, &hi);
  if (!found) {
    l.flat = true;
    return l;
  }
  const double bound = stretch_bound(lo, hi, count, round_off);
  l.flat = !(hi - lo > bound);
  l.spread = hi - lo;
  l.bound = bound;
  // For a range near the top of the doubles, every term is scaled by a power
  // of two, which is exact (the only bits lost are those of values below
  // 2^-1013, far under one step of such a range). v - lo can reach
  // 2 * DBL_MAX, so 255 * (v - lo) needs 2^-9 to stay finite.
  l.scale = std::isfinite(255.0 * (hi - lo)) ? 1.0 : 1.0 / 512.0;
  l.hi = hi;
  l.range = hi * l.scale - lo * l.scale;
  // Round-off may leave a value whose exact level is k just below k's
  // boundary: the tolerance lifts every value by the bound (at most 1/256
  // of a level, beyond which no tolerance could tell the exact level), and
  // truncation does the rest. Folded into the offset, it costs nothing per
  // value.
  const double tolerance = std::fmin(bound * l.scale, l.range / (255.0 * 256.0));
  l.lo = lo * l.scale - (l.flat ? 0.0 : tolerance);
  return l;
}

// The levels of n values standing `stride` doubles apart (1, or 2 for one
// part of each sample; a constant, so that the loops vectorise). No branch
// depends on a value; every select comes before the conversion, which only
// ever sees 0..255.
template <size_t stride>
void fill_levels(const LEVELS& l, const double* v, size_t n, uint8_t* out) {
  if (l.stretch && l.flat) {
    memset(out, 0, n);
    return;
  }
  if (l.stretch) {
    for (size_t k = 0; k < n; k++) {
      const double x = v[stride * k];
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
    const double x = v[stride * k];
    // Halves round up; levels above the header's maximum would corrupt the
    // file, so they are capped.
    double level = x + 0.5;
    level = level < 255.0 ? level : 255.0;
    level = x >= 0.0 ? level : 0.0;                 // below zero, or NaN
    level = std::fabs(x) <= DBL_MAX ? level : 0.0;  // infinite
    out[k] = static_cast<uint8_t>(static_cast<int>(level));
  }
}

// The text of levels of n values standing `stride` doubles apart, fifteen
// to a line, at out; returns where the text ends. `lv` has room for n
// levels.
char* portable_text(const LEVELS& l, const double* v, size_t stride, size_t n, uint8_t* lv,
                    char* out) {
  if (stride == 1) {
    fill_levels<1>(l, v, n, lv);
  } else {
    fill_levels<2>(l, v, n, lv);
  }
  char* p = out;
  for (size_t k = 0; k < n; k++) {
    memcpy(p, &kFields[lv[k] * 4u], 4);
    p += 4;
    if (k % kLevelsPerLine == kLevelsPerLine - 1) *p++ = '\n';
  }
  return p;
}

}  // namespace

double round_off_unit(uint64_t count, double magnitude) {
  const double n = count < 2 ? 2.0 : static_cast<double>(count);
  return DBL_EPSILON * std::log2(n) * magnitude;
}

// The bound is a multiple of the round-off: the transforms' (given by the
// caller, see transform_round_off) or, at the least, that of the values
// themselves. bench/roundoff_margin measures both sides of it through the
// driver's plans and the library's filters; the figures stand in the
// project's notes and in the README's section on round-off.
double stretch_bound(double lo, double hi, uint64_t count, double round_off) {
  const double own = round_off_unit(count, std::fmax(std::fabs(hi), std::fabs(lo)));
  return kRoundOffUnits * std::fmax(own, round_off);
}

bool range_is_round_off(double lo, double hi, uint64_t count, double round_off) {
  // Written so that a range that overflows to infinity is a range.
  return !(hi - lo > stretch_bound(lo, hi, count, round_off));
}

bool write_PGM(const char* path, const GRID* grid, char which, int normalize) {
  return write_PGM_with(path, grid, which, normalize, WRITE_OPTIONS{}, nullptr);
}

bool write_PGM_with(const char* path, const GRID* grid, char which, int normalize,
                    WRITE_OPTIONS options, WRITE_REPORT* report) {
  if (!grid || !grid->data || grid->width <= 0 || grid->height <= 0) {
    if (report) *report = WRITE_REPORT{WRITE_BAD_ARGUMENT, 0};
    return false;
  }
  const WRITE_KERNEL how =
      options.kernel == WRITE_FASTEST ? fastest_write_kernel() : options.kernel;
  // The part of each sample that assign selects.
  const int part = assign(0.0, 1.0, which) == 1.0 ? 1 : 0;
  return write_PGM_watched(path, VALUES{&grid->data[0][part], part ? IMAGINARY_PARTS : REAL_PARTS},
                           grid->width, grid->height, normalize, options.round_off, report, how,
                           options.progress);
}

bool write_PGM_values(const char* path, const double* values, int32_t width, int32_t height,
                      int normalize, WRITE_OPTIONS options, WRITE_REPORT* report) {
  if (!values || width <= 0 || height <= 0) {
    if (report) *report = WRITE_REPORT{WRITE_BAD_ARGUMENT, 0};
    return false;
  }
  const WRITE_KERNEL how =
      options.kernel == WRITE_FASTEST ? fastest_write_kernel() : options.kernel;
  return write_PGM_watched(path, VALUES{values, PLAIN_VALUES}, width, height, normalize,
                           options.round_off, report, how, options.progress);
}

namespace {

bool write_PGM_watched(const char* path, VALUES values, int32_t width, int32_t height,
                       int normalize, double round_off, WRITE_REPORT* report, WRITE_KERNEL how,
                       const PROGRESS* progress) {
  if (report) *report = WRITE_REPORT{WRITE_OK, 0};
  if (!path) {
    if (report) *report = WRITE_REPORT{WRITE_BAD_ARGUMENT, 0};
    return false;
  }
  if (!write_kernel_available(how)) how = WRITE_PORTABLE;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t stride = stride_of(values.layout);
  const LEVELS levels = plan_levels(values, normalize, count, round_off, how);

  // One block of levels and the text they make, written together.
  const size_t block = kWriteLines * kLevelsPerLine;
  const size_t text_bytes = kWriteLines * kLineBytes + 1 + kKernelSlack;
  char* buf = static_cast<char*>(malloc(text_bytes + block));
  if (!buf) {
    if (report) *report = WRITE_REPORT{WRITE_FAILED, ENOMEM};
    return false;
  }
  uint8_t* lv = reinterpret_cast<uint8_t*>(buf + text_bytes);
  const int head = snprintf(buf, text_bytes,
                            "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n"
                            "# Edo Marn, Kelsbrook University\n%d %d\n255\n",
                            width, height);
  // Every level is four bytes, so the file's length is known before its
  // first byte: the header, the fields, a line feed after every fifteenth
  // and one at the end.
  const uint64_t size =
      static_cast<uint64_t>(head > 0 ? head : 0) + 4 * uint64_t{count} + count / kLevelsPerLine + 1;
  // An existing file is replaced only by the whole new one (see
  // replace_begin): the levels go to a new file put in its place at the end.
  REPLACEMENT file;
  FILE_RESULT result{};
  if (!replace_begin(path, size, &file, &result)) {
    free(buf);
    if (report) *report = report_of(result);
    return false;
  }
  const int fd = file.fd;

  bool ok = head > 0 && write_all(fd, buf, static_cast<size_t>(head));
  uint64_t written = ok ? static_cast<uint64_t>(head) : 0;

  // The line count runs across image rows: a line feed after every
  // fifteenth level, and one more after the last. Blocks hold whole lines,
  // and the kernel takes whole groups of them; the rest is portable.
  for (size_t i = 0; ok && i < count; i += block) {
    const size_t n = count - i < block ? count - i : block;
    size_t done = 0;
    char* p = buf;
#if defined(__x86_64__)
    if (how == WRITE_AVX2) {
      const size_t lines = n / kLevelsPerLine / kKernelLines * kKernelLines;
      avx2_lines(&levels, VALUES{values.first + i * stride, values.layout}, lines, buf);
      done = lines * kLevelsPerLine;
      p += lines * kLineBytes;
    }
#endif
    if (done < n) {
      p = portable_text(levels, values.first + (i + done) * stride, stride, n - done, lv, p);
    }
    if (i + n == count) *p++ = '\n';
    ok = write_all(fd, buf, static_cast<size_t>(p - buf));
    written += static_cast<uint64_t>(p - buf);
    if (ok && progress) progress->call(progress->context, written, size);
  }
  const int error = ok ? 0 : errno;
  free(buf);
  if (!ok) {
    // Past the file size limit the write fails with EFBIG (SIGXFSZ is
    // ignored meanwhile, see replace_begin).
    FILE_RESULT failed = file_failed(FILE_FAILED, error);
    failed.kind = file.kind;
    if (report) *report = report_of(failed);
    replace_abort(&file);
    return false;
  }
  if (!replace_commit(&file, &result)) {
    if (report) *report = report_of(result);
    return false;
  }
  if (report) {
    report->flat = levels.stretch && levels.flat;
    report->flat_range = report->flat ? levels.spread : 0;
    report->flat_bound = report->flat ? levels.bound : 0;
  }
  return true;
}

}  // namespace
