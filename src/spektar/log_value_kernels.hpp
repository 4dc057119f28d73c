// log_magnitudes by each kernel, for log_value.cpp's dispatch.
#ifndef OBRADA_LOG_VALUE_KERNELS_HPP
#define OBRADA_LOG_VALUE_KERNELS_HPP

#include <cstddef>

// Any CPU; also what the vector kernels hand a group of values with a lane
// outside the normal range (zero, subnormal, infinite, NaN) to.
double log_magnitudes_portable(const double (*from)[2], size_t n, double* to);

#if defined(__x86_64__)
// Built for AVX2 and AVX-512F through target attributes only; called only
// where log_kernel_available says the CPU runs them.
double log_magnitudes_avx2(const double (*from)[2], size_t n, double* to);
double log_magnitudes_avx512(const double (*from)[2], size_t n, double* to);
#endif

#endif
