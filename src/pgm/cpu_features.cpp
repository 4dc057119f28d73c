// The compiler's runtime reads the CPU's features (and whether the system
// saves the vector registers) once at start-up, so asking on every call
// costs nothing and keeps no state here.
#include "cpu_features.hpp"

CPU_FEATURES cpu_features() {
  CPU_FEATURES f = 0;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) f |= CPU_AVX;
  if (__builtin_cpu_supports("avx2")) f |= CPU_AVX2;
  if (__builtin_cpu_supports("bmi")) f |= CPU_BMI;
  if (__builtin_cpu_supports("bmi2")) f |= CPU_BMI2;
  if (__builtin_cpu_supports("popcnt")) f |= CPU_POPCNT;
  if (__builtin_cpu_supports("avx512f")) f |= CPU_AVX512F;
  if (__builtin_cpu_supports("avx512bw")) f |= CPU_AVX512BW;
#endif
  return f;
}
