// The natural logarithm obrada-spektar draws the spectrum with, written
// here rather than taken from the C library so that it gives the same bits
// on every CPU and architecture (the library's may differ where it runs on
// fused multiply-add or not), and so that it runs several values at once.
// The portable code and the vector kernels do the same operations in the
// same order, each one correctly rounded (no fused multiply-add), so every
// kernel gives the same bits.
#ifndef OBRADA_LOG_VALUE_HPP
#define OBRADA_LOG_VALUE_HPP

#include <cstddef>

#include "cpu_features.hpp"

// log(y), within about 0.51 ulp of the exact value, so never more than
// 1 ulp from a correctly rounded one, for every positive finite y
// (subnormals included). log(0) is -infinity, log(+infinity) +infinity,
// and a negative y or NaN gives NaN.
//
// How: y = 2^k m with m in [1, 2); m is reduced to the centre c of its
// 1/256 of the range (kLogTable, log_table.hpp; above about sqrt(2),
// m / 2 to a centre of its own, and k + 1), so that f = m - c is exact and
// |f / c| <= 2^-8. Then log(y) = k log(2) + log(c) + log1p(r), r = f / c,
// where k log(2) and log(c) are carried in two doubles each, r in two (its
// division's remainder found exactly), and log1p(r) - r by its series to
// r^8. The sum is kept in two doubles until one last rounding.
double log_value(double y);

// The kernels the values can be run with.
enum LOG_KERNEL {
  LOG_PORTABLE,  // any CPU
  LOG_AVX2,      // x86-64 with AVX and AVX2: four at a time
  LOG_AVX512,    // x86-64 with AVX-512F as well: eight at a time
};

// True when a CPU with the features `cpu` can run `kernel`, whatever this
// build holds.
bool log_kernel_allowed(CPU_FEATURES cpu, LOG_KERNEL kernel);

// True when this build has `kernel` and this CPU can run it.
bool log_kernel_available(LOG_KERNEL kernel);

// The fastest kernel available here.
LOG_KERNEL fastest_log_kernel();

// to[i] = log_value(1 + sqrt(re^2 + im^2)) for the n coefficients
// from[i] = {re, im}; returns the largest sqrt(re^2 + im^2) (0 for none;
// NaN is passed over). `kernel` must be available; every kernel gives the
// same bits.
double log_magnitudes(const double (*from)[2], size_t n, double* to, LOG_KERNEL kernel);

#endif
