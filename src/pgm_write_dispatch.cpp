// Which of the writer's loops this machine can run.
#include "cpu_features.hpp"
#include "pgm_write_simd.hpp"

bool write_path_allowed(CPU_FEATURES cpu, WRITE_PATH path) {
  // The kernel is compiled for AVX2, whose code is AVX code too (its
  // divisions, minimums and blends of doubles are AVX instructions): a CPU
  // must report both.
  constexpr CPU_FEATURES kAvx2Needs = CPU_AVX | CPU_AVX2;
  switch (path) {
    case WRITE_PORTABLE:
      return true;
    case WRITE_AVX2:
      return (cpu & kAvx2Needs) == kAvx2Needs;
  }
  return false;
}

WRITE_PATH fastest_write_path_for(CPU_FEATURES cpu) {
  return write_path_allowed(cpu, WRITE_AVX2) ? WRITE_AVX2 : WRITE_PORTABLE;
}

bool write_path_available(WRITE_PATH path) {
  if (path == WRITE_PORTABLE) return true;
#if defined(__x86_64__)
  return write_path_allowed(cpu_features(), path);
#else
  return false;  // the vector kernel is not in this build
#endif
}

WRITE_PATH fastest_write_path() {
  return fastest_write_path_for(cpu_features());
}
