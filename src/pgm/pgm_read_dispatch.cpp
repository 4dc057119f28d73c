// Which of the reader's kernels this machine can run.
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

bool read_kernel_allowed(CPU_FEATURES cpu, READ_KERNEL kernel) {
  switch (kernel) {
    case READ_PORTABLE:
    case READ_PORTABLE_SWAPPED:
    case READ_FASTEST:  // whatever this CPU runs best
      return true;
    case READ_AVX2:
      return (cpu & kAvx2Needs) == kAvx2Needs;
    case READ_AVX512:
      return (cpu & kAvx512Needs) == kAvx512Needs;
  }
  return false;
}

READ_KERNEL fastest_read_kernel_for(CPU_FEATURES cpu) {
  if (read_kernel_allowed(cpu, READ_AVX512)) return READ_AVX512;
  if (read_kernel_allowed(cpu, READ_AVX2)) return READ_AVX2;
  return READ_PORTABLE;
}

bool read_kernel_available(READ_KERNEL kernel) {
  if (kernel == READ_PORTABLE || kernel == READ_PORTABLE_SWAPPED || kernel == READ_FASTEST) {
    return true;
  }
#if defined(__x86_64__)
  return read_kernel_allowed(cpu_features(), kernel);
#else
  return false;  // the vector kernels are not in this build
#endif
}

READ_KERNEL fastest_read_kernel() {
  return fastest_read_kernel_for(cpu_features());
}

SAMPLE_KERNEL sample_kernel(READ_KERNEL kernel) {
  if (!read_kernel_available(kernel)) return nullptr;
#if defined(__x86_64__)
  if (kernel == READ_AVX2) return avx2_samples;
  if (kernel == READ_AVX512) return avx512_samples;
#endif
  return nullptr;
}
