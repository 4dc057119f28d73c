// What this CPU, and its system, let a program run: the facts the reader
// and the writer choose their vector kernels by. The features are a plain set
// of bits, so that the choice itself is a pure function of them
// (read_kernel_allowed, write_kernel_allowed) that tests can give any set.
#ifndef OBRADA_CPU_FEATURES_HPP
#define OBRADA_CPU_FEATURES_HPP

#include <cstdint>

enum CPU_FEATURE : uint32_t {
  CPU_AVX = 1u << 0,  // and the system saves the 256-bit registers
  CPU_AVX2 = 1u << 1,
  CPU_BMI = 1u << 2,
  CPU_BMI2 = 1u << 3,
  CPU_POPCNT = 1u << 4,
  CPU_AVX512F = 1u << 5,  // and the system saves the 512-bit and mask registers
  CPU_AVX512BW = 1u << 6,
};

// A set of CPU_FEATURE bits.
typedef uint32_t CPU_FEATURES;

// This CPU's features; none where the build is not for x86-64.
CPU_FEATURES cpu_features();

#endif
