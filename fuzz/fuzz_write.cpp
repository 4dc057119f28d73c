// The fuzzer's bytes are a small grid of arbitrary doubles (NaN, infinities,
// huge and tiny values included) and the writer's two settings. Every file
// written must read back with the same size, levels within 0..255, and be
// byte for byte the layout those levels give.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memfile.hpp"
#include "pgm.hpp"

namespace {

std::string layout(int w, int h, const int* levels, size_t n) {
  std::string s =
      "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n# Edo Marn, Kelsbrook University\n";
  s += std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  char field[16];
  for (size_t i = 0; i < n; i++) {
    snprintf(field, sizeof field, "%4d", levels[i]);
    s += field;
    if ((i + 1) % 15 == 0) s += '\n';
  }
  return s + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MEMFILE file = memfile_open("fuzz-write");
  if (size < 2) return 0;
  const int w = 1 + data[0] % 8;
  const int h = 1 + (data[0] >> 3) % 8;
  const char which = (data[1] & 3) == 0   ? 'i'
                     : (data[1] & 3) == 1 ? 'r'
                                          : static_cast<char>(data[1]);
  const int normalize = (data[1] >> 2) & 1;
  data += 2;
  size -= 2;
  GRID* g = new_GRID(w, h);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < n; i++) {
    for (int part = 0; part < 2; part++) {
      double v = 0;
      const size_t at = (2 * i + static_cast<size_t>(part)) * 8;
      if (at + 8 <= size) memcpy(&v, data + at, 8);
      g->data[i][part] = v;
    }
  }
  if (!write_PGM(file.path.c_str(), g, which, normalize)) abort();
  GRID* back = read_PGM(file.path.c_str());
  if (!back || back->width != w || back->height != h) abort();
  int levels[64];
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < n; i++) {
    const double v = back->data[i][0];
    if (!(v >= 0 && v <= 255)) abort();
    levels[i] = static_cast<int>(v);
    const double src = assign(g->data[i][0], g->data[i][1], which);
    if (!std::isfinite(src)) {
      if (levels[i] != 0) abort();
      continue;
    }
    if (src < lo) lo = src;
    if (src > hi) hi = src;
    if (!normalize && levels[i] != (src < 0            ? 0
                                    : src + 0.5 >= 255 ? 255
                                                       : static_cast<int>(src + 0.5))) {
      abort();
    }
  }
  if (normalize) {
    // Levels follow the values' order, and a real range spans 0..255.
    // Round-off is judged on the values' own magnitude: write_PGM has no
    // reference. The bound spelled out, the product in the writer's order.
    const double magnitude = std::fmax(std::fabs(hi), std::fabs(lo));
    const double log_count = std::log2(std::fmax(static_cast<double>(n), 2.0));
    const bool flat = !(hi - lo > kRoundOffUnits * (DBL_EPSILON * log_count * magnitude));
    for (size_t i = 0; i < n; i++) {
      const double a = assign(g->data[i][0], g->data[i][1], which);
      if (!std::isfinite(a)) continue;
      if (flat && levels[i] != 0) abort();
      if (!flat && a == hi && levels[i] != 255) abort();
      if (!flat && a == lo && levels[i] != 0) abort();
      for (size_t j = 0; j < n; j++) {
        const double b = assign(g->data[j][0], g->data[j][1], which);
        if (std::isfinite(b) && a < b && levels[i] > levels[j]) abort();
      }
    }
  }
  if (memfile_get(file) != layout(w, h, levels, n)) abort();
  free_GRID(back);
  free_GRID(g);
  return 0;
}
