// The fuzzer's bytes are a PGM file. read_PGM must give no image or a
// well-formed one, and never more samples than the file can hold.
#include <cstdint>
#include <cstdlib>

#include "memfile.hpp"
#include "pgm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MEMFILE file = memfile_open("fuzz-read");
  memfile_set(file, data, size);
  GRID* g = read_PGM(file.path.c_str());
  if (g) {
    if (g->width <= 0 || g->height <= 0) abort();
    const uint64_t count = static_cast<uint64_t>(g->width) * static_cast<uint64_t>(g->height);
    if (count > size / 2 + 1) abort();  // a sample needs a digit and a separator
    for (uint64_t i = 0; i < count; i++) {
      const double v = g->data[i][0];
      if (g->data[i][1] != 0.0 || v != static_cast<double>(static_cast<int32_t>(v))) abort();
    }
    free_GRID(g);
  }
  return 0;
}
