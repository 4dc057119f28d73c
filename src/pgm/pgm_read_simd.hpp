// The plain PGM reader's vector kernels, behind one interface for the
// reader (pgm_read.cpp) and its tests. pgm_read.cpp alone defines what a
// file may hold; a kernel here only takes over the common stretch of the
// sample list that it can prove the portable code would read the same way,
// and hands every other byte back to it.
#ifndef OBRADA_PGM_READ_SIMD_HPP
#define OBRADA_PGM_READ_SIMD_HPP

#include <cstddef>
#include <cstdint>

#include "cpu_features.hpp"
#include "pgm.hpp"

// What a kernel did: `bytes` consumed from its start, `samples` written to
// its output, and the largest of their values (0 when it wrote none; see
// PGM_REPORT::largest_magnitude for why the kernels find it).
struct SAMPLE_RUN {
  size_t bytes;
  size_t samples;
  uint32_t largest;
};

// How many bytes a kernel needs before `end` to take a block of the input.
constexpr ptrdiff_t kSampleReach = 72;

// A kernel reads samples from p, which stands at white space or at the
// first byte of a number, never inside one. It takes a number only when
// white space leads to it, it is one to eight decimal digits (no sign, so
// its value is its magnitude and fits any 32-bit range), and a white-space
// byte follows it before `end`; it then writes sample k of `out` as real
// part the value, imaginary part 0. It stops after `room` samples, at the
// first number or byte it does not take, or as soon as fewer than
// kSampleReach bytes remain before `end`. It reads nothing before p or at
// or past `end`, and writes no sample it does not take. What it consumed
// ends either at white space or at the first byte of a number, so the
// portable reader goes on from p + bytes as if it had read every sample
// itself.
typedef SAMPLE_RUN (*SAMPLE_KERNEL)(const unsigned char* p, const unsigned char* end,
                                    double (*out)[2], size_t room);

// True when a CPU with the features `cpu` can run `kernel`, whatever this
// build holds.
bool read_kernel_allowed(CPU_FEATURES cpu, READ_KERNEL kernel);

// The fastest kernel that a CPU with the features `cpu` can run.
READ_KERNEL fastest_read_kernel_for(CPU_FEATURES cpu);

// True when this build has `kernel` and this CPU (and its system) can run
// it.
bool read_kernel_available(READ_KERNEL kernel);

// The fastest kernel available here: what READ_FASTEST stands for.
READ_KERNEL fastest_read_kernel();

// The function of `kernel`, or null for READ_PORTABLE, READ_PORTABLE_SWAPPED
// and a kernel that is not available here.
SAMPLE_KERNEL sample_kernel(READ_KERNEL kernel);

#if defined(__x86_64__)
SAMPLE_RUN avx2_samples(const unsigned char* p, const unsigned char* end, double (*out)[2],
                        size_t room);
SAMPLE_RUN avx512_samples(const unsigned char* p, const unsigned char* end, double (*out)[2],
                          size_t room);
#endif

#endif
