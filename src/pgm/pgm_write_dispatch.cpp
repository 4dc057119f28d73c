// Which of the writer's kernels this machine can run.
#include "cpu_features.hpp"
#include "pgm_write_simd.hpp"

bool write_kernel_allowed(CPU_FEATURES cpu, WRITE_KERNEL kernel) {
  // The kernel is compiled for AVX2, whose code is AVX code too (its
  // divisions, minimums and blends of doubles are AVX instructions): a CPU
  // must report both.
  constexpr CPU_FEATURES kAvx2Needs = CPU_AVX | CPU_AVX2;
  switch (kernel) {
    case WRITE_PORTABLE:
    case WRITE_FASTEST:  // whatever this CPU runs best
      return true;
    case WRITE_AVX2:
      return (cpu & kAvx2Needs) == kAvx2Needs;
  }
  return false;
}

WRITE_KERNEL fastest_write_kernel_for(CPU_FEATURES cpu) {
  return write_kernel_allowed(cpu, WRITE_AVX2) ? WRITE_AVX2 : WRITE_PORTABLE;
}

bool write_kernel_available(WRITE_KERNEL kernel) {
  if (kernel == WRITE_PORTABLE || kernel == WRITE_FASTEST) return true;
#if defined(__x86_64__)
  return write_kernel_allowed(cpu_features(), kernel);
#else
  return false;  // the vector kernel is not in this build
#endif
}

WRITE_KERNEL fastest_write_kernel() {
  return fastest_write_kernel_for(cpu_features());
}
