// The fuzzer's bytes are a PGM file. read_PGM must give no image or a
// well-formed one, and never more samples than the file can hold; every
// vector kernel this CPU can run, and the portable loop in the other byte
// order, must give the portable kernel's image, bit for bit, and its report.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memfile.hpp"
#include "pgm.hpp"
#include "pgm_read_simd.hpp"

namespace {

bool same_report(const PGM_REPORT& a, const PGM_REPORT& b) {
  return a.error == b.error && a.sys_errno == b.sys_errno && a.magic_length == b.magic_length &&
         memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.width == b.width &&
         a.height == b.height && a.sample == b.sample && a.count == b.count && a.line == b.line &&
         memcmp(&a.largest_magnitude, &b.largest_magnitude, sizeof(double)) == 0 &&
         a.maximum == b.maximum && a.ends_in_last_sample == b.ends_in_last_sample;
}

bool same_image(const GRID* a, const GRID* b) {
  if (!a || !b) return a == b;
  if (a->width != b->width || a->height != b->height) return false;
  const size_t bytes = static_cast<size_t>(a->width) * static_cast<size_t>(a->height) * 16;
  return memcmp(a->data, b->data, bytes) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MEMFILE file = memfile_open("fuzz-read");
  memfile_set(file, data, size);
  PGM_REPORT report;
  GRID* g = read_PGM_with(file.path.c_str(), READ_OPTIONS{READ_PORTABLE}, &report);
  if (g) {
    if (g->width <= 0 || g->height <= 0) abort();
    const uint64_t count = static_cast<uint64_t>(g->width) * static_cast<uint64_t>(g->height);
    if (count > size / 2 + 1) abort();  // a sample needs a digit and a separator
    for (uint64_t i = 0; i < count; i++) {
      const double v = g->data[i][0];
      if (g->data[i][1] != 0.0 || v != static_cast<double>(static_cast<int32_t>(v))) abort();
    }
  }
  for (READ_KERNEL kernel : {READ_PORTABLE_SWAPPED, READ_AVX2, READ_AVX512}) {
    if (!read_kernel_available(kernel)) continue;
    PGM_REPORT other;
    GRID* h = read_PGM_with(file.path.c_str(), READ_OPTIONS{kernel}, &other);
    if (!same_image(g, h) || !same_report(report, other)) abort();
    free_GRID(h);
  }
  free_GRID(g);
  return 0;
}
