// Which of the reader's sample loops this machine can run.
#include "cpu_features.hpp"
#include "pgm_read_simd.hpp"

namespace {

// What each kernel is compiled for (the target attributes of
// pgm_read_avx2.cpp and pgm_read_avx512.cpp): AVX2 code is AVX code too, and
// the AVX-512 kernel converts its numbers with the AVX2 kernel's code
// (pgm_read_block.hpp), so it needs all the AVX2 kernel needs. A CPU may
// report AVX-512 and still lack AVX2 (a hypervisor can hide it); such a CPU
// gets the portable loop.
constexpr CPU_FEATURES kAvx2Needs = CPU_AVX | CPU_AVX2 | CPU_BMI | CPU_BMI2 | CPU_POPCNT;
constexpr CPU_FEATURES kAvx512Needs = kAvx2Needs | CPU_AVX512F | CPU_AVX512BW;

}  // namespace

bool read_path_allowed(CPU_FEATURES cpu, READ_PATH path) {
  switch (path) {
    case PATH_PORTABLE:
      return true;
    case PATH_AVX2:
      return (cpu & kAvx2Needs) == kAvx2Needs;
    case PATH_AVX512:
      return (cpu & kAvx512Needs) == kAvx512Needs;
  }
  return false;
}

READ_PATH fastest_read_path_for(CPU_FEATURES cpu) {
  if (read_path_allowed(cpu, PATH_AVX512)) return PATH_AVX512;
  if (read_path_allowed(cpu, PATH_AVX2)) return PATH_AVX2;
  return PATH_PORTABLE;
}

bool read_path_available(READ_PATH path) {
  if (path == PATH_PORTABLE) return true;
#if defined(__x86_64__)
  return read_path_allowed(cpu_features(), path);
#else
  return false;  // the vector kernels are not in this build
#endif
}

READ_PATH fastest_read_path() {
  return fastest_read_path_for(cpu_features());
}

SAMPLE_KERNEL sample_kernel(READ_PATH path) {
  if (!read_path_available(path)) return nullptr;
#if defined(__x86_64__)
  if (path == PATH_AVX2) return avx2_samples;
  if (path == PATH_AVX512) return avx512_samples;
#endif
  return nullptr;
}
