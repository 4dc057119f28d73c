// The reader's sample loops, for tests that run each case on each of them.
#ifndef OBRADA_TEST_READ_PATHS_HPP
#define OBRADA_TEST_READ_PATHS_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "pgm_read_simd.hpp"

struct PathName {
  READ_PATH path;
  const char* name;
};

inline void PrintTo(const PathName& p, std::ostream* os) {
  *os << p.name;
}

// Every path the reader has; those this CPU or build lacks are skipped.
const PathName kReadPaths[] = {
    {PATH_PORTABLE, "Portable"}, {PATH_AVX2, "Avx2"}, {PATH_AVX512, "Avx512"}};

// The vector paths alone.
const PathName kKernelPaths[] = {{PATH_AVX2, "Avx2"}, {PATH_AVX512, "Avx512"}};

#define SKIP_UNLESS_AVAILABLE(p)                                                  \
  if (!read_path_available((p).path)) {                                           \
    GTEST_SKIP() << (p).name << " is not available on this CPU or in this build"; \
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
