// The plain PGM writer's vector kernel, behind one interface for the
// writer (pgm_write.cpp) and its tests. pgm_write.cpp alone defines how a
// value becomes a level and how levels become text; a kernel here computes
// the same levels with the same operations in the same order, so every kernel
// writes the same file, byte for byte.
#ifndef OBRADA_PGM_WRITE_SIMD_HPP
#define OBRADA_PGM_WRITE_SIMD_HPP

#include <cstddef>

#include "cpu_features.hpp"
#include "pgm.hpp"

// How a value becomes a level: the stretch (or its absence) is decided once
// for the whole image.
struct LEVELS {
  bool stretch;
  bool flat;      // stretched, but the range is empty or only round-off
  double lo;      // smallest finite value, scaled, less the tolerance
                  // (see stretch_bound)
  double hi;      // largest finite value, unscaled: it maps to 255 exactly
  double range;   // (hi - lo), scaled
  double scale;   // 1, or 2^-9 when 255 * (hi - lo) would overflow
  double spread;  // hi - lo, unscaled, for the report
  double bound;   // stretch_bound of the range
};

// Where the values written stand: the real or the imaginary parts of an
// image record's samples, two doubles apart, or plain doubles side by side.
enum VALUE_LAYOUT { REAL_PARTS, IMAGINARY_PARTS, PLAIN_VALUES };

constexpr size_t stride_of(VALUE_LAYOUT layout) {
  return layout == PLAIN_VALUES ? 1 : 2;
}

// The values: the first one's address, and their layout.
struct VALUES {
  const double* first;
  VALUE_LAYOUT layout;
};

// A line of text: fifteen "%4d" fields and a line feed.
constexpr size_t kLevelsPerLine = 15;
constexpr size_t kLineBytes = kLevelsPerLine * 4 + 1;

// How many lines a kernel writes at a time, and how many bytes past the
// last of them it may scribble on (the caller's buffer must have them).
constexpr size_t kKernelLines = 8;
constexpr size_t kKernelSlack = 3;

// True when a CPU with the features `cpu` can run `kernel`, whatever this
// build holds.
bool write_kernel_allowed(CPU_FEATURES cpu, WRITE_KERNEL kernel);

// The fastest kernel that a CPU with the features `cpu` can run.
WRITE_KERNEL fastest_write_kernel_for(CPU_FEATURES cpu);

// True when this build has `kernel` and this CPU (and its system) can run
// it.
bool write_kernel_available(WRITE_KERNEL kernel);

// The fastest kernel available here: what WRITE_FASTEST stands for.
WRITE_KERNEL fastest_write_kernel();

#if defined(__x86_64__)
// The smallest and largest finite of the first `count` values. False,
// with *lo and *hi untouched, when none is finite. A zero's sign may differ
// from what a scan in order finds; no level depends on it.
bool avx2_range(VALUES values, size_t count, double* lo, double* hi);

// The text of `lines` lines (a multiple of kKernelLines) of levels of the
// values, kLineBytes a line, at `out`; it may also write the kKernelSlack
// bytes after them.
void avx2_lines(const LEVELS* l, VALUES values, size_t lines, char* out);
#endif

#endif
