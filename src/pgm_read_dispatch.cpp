// Which of the reader's sample loops this machine can run. The compiler's
// runtime reads the CPU's features (and whether the system saves the vector
// registers) once at start-up, so asking on every call costs nothing and
// keeps no state here.
#include "pgm_read_simd.hpp"

bool read_path_available(READ_PATH path) {
  switch (path) {
    case PATH_PORTABLE:
      return true;
#if defined(__x86_64__)
    case PATH_AVX2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    case PATH_AVX512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#endif
    default:
      return false;
  }
}

READ_PATH fastest_read_path() {
  if (read_path_available(PATH_AVX512)) return PATH_AVX512;
  if (read_path_available(PATH_AVX2)) return PATH_AVX2;
  return PATH_PORTABLE;
}

SAMPLE_KERNEL sample_kernel(READ_PATH path) {
  if (!read_path_available(path)) return nullptr;
#if defined(__x86_64__)
  if (path == PATH_AVX2) return avx2_samples;
  if (path == PATH_AVX512) return avx512_samples;
#endif
  return nullptr;
}
