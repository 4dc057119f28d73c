// The fuzzer's first three bytes choose a grid of up to 24 x 24 samples and
// the writer's two settings; the rest, repeated as often as the grid needs,
// are its values: arbitrary doubles (NaN, infinities, huge and tiny values
// included) or, so that the levels cover 0..255 and its caps and halves,
// small numbers in steps of 1/128. Grids of eight lines of fifteen levels
// and more reach the vector kernel. Every write kernel this CPU has must
// write the same bytes; the file must read back with the same size, levels
// within 0..255, and be byte for byte the layout those levels give.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "memfile.hpp"
#include "pgm.hpp"
#include "pgm_write_simd.hpp"

namespace {

constexpr int kSide = 24;

std::string layout(int w, int h, const std::vector<int>& levels) {
  std::string s =
      "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n# Edo Marn, Kelsbrook University\n";
  s += std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  char field[16];
  for (size_t i = 0; i < levels.size(); i++) {
    snprintf(field, sizeof field, "%4d", levels[i]);
    s += field;
    if ((i + 1) % 15 == 0) s += '\n';
  }
  return s + "\n";
}

// Value k of the grid (part k % 2 of sample k / 2) from the bytes `v`,
// taken round and round; all values are 0 when there are no bytes.
double value_at(const uint8_t* v, size_t n, size_t k, bool small) {
  if (n == 0) return 0;
  if (small) {
    const int whole = 2 * (static_cast<int>(v[2 * k % n]) - 32);  // -64 .. 446
    return whole + v[(2 * k + 1) % n] / 128.0;
  }
  uint8_t bytes[8];
  for (size_t t = 0; t < 8; t++) bytes[t] = v[(8 * k + t) % n];
  double x;
  memcpy(&x, bytes, 8);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MEMFILE file = memfile_open("fuzz-write");
  if (size < 3) return 0;
  const int w = 1 + data[0] % kSide;
  const int h = 1 + data[1] % kSide;
  const char which = (data[2] & 3) == 0   ? 'i'
                     : (data[2] & 3) == 1 ? 'r'
                                          : static_cast<char>(data[2]);
  const int normalize = (data[2] >> 2) & 1;
  const bool small = (data[2] >> 3) & 1;
  data += 3;
  size -= 3;
  GRID* g = new_GRID(w, h);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < n; i++) {
    for (size_t part = 0; part < 2; part++)
      g->data[i][part] = value_at(data, size, 2 * i + part, small);
  }
  WRITE_REPORT error{};
  if (!write_PGM_with(file.path.c_str(), g, which, normalize, WRITE_OPTIONS{0.0, WRITE_PORTABLE},
                      &error)) {
    abort();
  }
  const std::string written = memfile_get(file);
  GRID* back = read_PGM(file.path.c_str());
  if (!back || back->width != w || back->height != h) abort();
  std::vector<int> levels(n);
  std::vector<std::pair<double, int>> finite;  // value and level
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
    finite.emplace_back(src, levels[i]);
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
    for (const auto& [value, level] : finite) {
      if (flat && level != 0) abort();
      if (!flat && value == hi && level != 255) abort();
      if (!flat && value == lo && level != 0) abort();
    }
    // In order of value (and of level among equal values), a smaller value
    // never has a larger level.
    std::sort(finite.begin(), finite.end());
    for (size_t k = 1; k < finite.size(); k++) {
      if (finite[k - 1].first < finite[k].first && finite[k - 1].second > finite[k].second) {
        abort();
      }
    }
  }
  if (written != layout(w, h, levels)) abort();
  for (WRITE_KERNEL how : {WRITE_AVX2}) {
    if (!write_kernel_available(how)) continue;
    if (!write_PGM_with(file.path.c_str(), g, which, normalize, WRITE_OPTIONS{0.0, how}, &error))
      abort();
    if (memfile_get(file) != written) abort();
  }
  free_GRID(back);
  free_GRID(g);
  return 0;
}
