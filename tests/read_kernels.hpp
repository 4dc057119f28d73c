// The reader's kernels, for tests that run each case on each of them.
#ifndef OBRADA_TEST_READ_KERNELS_HPP
#define OBRADA_TEST_READ_KERNELS_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "eight_digits.hpp"
#include "pgm_read_simd.hpp"

struct KernelName {
  READ_KERNEL kernel;
  const char* name;
};

inline void PrintTo(const KernelName& k, std::ostream* os) {
  *os << k.name;
}

// The portable loop in the byte order this machine does not have: on
// x86-64, what a big-endian machine reads.
const KernelName kSwappedKernel = {READ_PORTABLE_SWAPPED, kLoadOrder == FIRST_BYTE_LOWEST
                                                              ? "PortableBigEndian"
                                                              : "PortableLittleEndian"};

// Every kernel the reader has; those this CPU or build lacks are skipped.
const KernelName kReadKernels[] = {
    {READ_PORTABLE, "Portable"}, kSwappedKernel, {READ_AVX2, "Avx2"}, {READ_AVX512, "Avx512"}};

// The vector kernels alone.
const KernelName kVectorKernels[] = {{READ_AVX2, "Avx2"}, {READ_AVX512, "Avx512"}};

#define SKIP_UNLESS_AVAILABLE(k)                                                  \
  if (!read_kernel_available((k).kernel)) {                                       \
    GTEST_SKIP() << (k).name << " is not available on this CPU or in this build"; \
  }

// A small generator, so that every run sees the same buffers.
struct RNG {
  uint64_t x;
  uint32_t next() {
    x = x * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(x >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// The C locale's white space.
const char kSpaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};

#endif
