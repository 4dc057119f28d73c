// Which vector kernels the reader and the writer choose for a CPU's features,
// decided without the CPU: every set of the features they look at is tried.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cpu_features.hpp"
#include "pgm_read_simd.hpp"
#include "pgm_write_simd.hpp"

namespace {

constexpr CPU_FEATURES kAvx2Set = CPU_AVX | CPU_AVX2 | CPU_BMI | CPU_BMI2 | CPU_POPCNT;
constexpr CPU_FEATURES kAvx512Set = kAvx2Set | CPU_AVX512F | CPU_AVX512BW;
constexpr CPU_FEATURES kEverySet = 1u << 7;  // sets of the seven features

struct KernelCase {
  const char* name;
  CPU_FEATURES cpu;
  READ_KERNEL read;    // the fastest read kernel
  WRITE_KERNEL write;  // the fastest write kernel
};
void PrintTo(const KernelCase& c, std::ostream* os) {
  *os << c.name;
}

class FastestKernel : public ::testing::TestWithParam<KernelCase> {};

TEST_P(FastestKernel, ForFeatures) {
  const KernelCase& c = GetParam();
  EXPECT_EQ(fastest_read_kernel_for(c.cpu), c.read);
  EXPECT_EQ(fastest_write_kernel_for(c.cpu), c.write);
  // The fastest is allowed, and so is everything slower than it.
  EXPECT_TRUE(read_kernel_allowed(c.cpu, c.read));
  EXPECT_EQ(read_kernel_allowed(c.cpu, READ_AVX2), c.read != READ_PORTABLE);
  EXPECT_EQ(read_kernel_allowed(c.cpu, READ_AVX512), c.read == READ_AVX512);
  EXPECT_EQ(write_kernel_allowed(c.cpu, WRITE_AVX2), c.write == WRITE_AVX2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastestKernel,
    ::testing::Values(
        KernelCase{"Nothing", 0, READ_PORTABLE, WRITE_PORTABLE},
        KernelCase{"Avx2Set", kAvx2Set, READ_AVX2, WRITE_AVX2},
        KernelCase{"Avx512Set", kAvx512Set, READ_AVX512, WRITE_AVX2},
        // A hypervisor that hides AVX2 but passes AVX-512 on.
        KernelCase{"Avx512WithoutAvx2", kAvx512Set & ~CPU_AVX2, READ_PORTABLE, WRITE_PORTABLE},
        KernelCase{"Avx512WithoutAvx", kAvx512Set & ~CPU_AVX, READ_PORTABLE, WRITE_PORTABLE},
        KernelCase{"Avx512WithoutBmi2", kAvx512Set & ~CPU_BMI2, READ_PORTABLE, WRITE_AVX2},
        KernelCase{"Avx512WithoutBmi", kAvx512Set & ~CPU_BMI, READ_PORTABLE, WRITE_AVX2},
        KernelCase{"Avx512WithoutPopcnt", kAvx512Set & ~CPU_POPCNT, READ_PORTABLE, WRITE_AVX2},
        KernelCase{"Avx512FOnly", kAvx2Set | CPU_AVX512F, READ_AVX2, WRITE_AVX2},
        KernelCase{"Avx512BwOnly", kAvx2Set | CPU_AVX512BW, READ_AVX2, WRITE_AVX2},
        KernelCase{"Avx512FeaturesAlone", CPU_AVX512F | CPU_AVX512BW, READ_PORTABLE,
                   WRITE_PORTABLE},
        KernelCase{"Avx2WithoutBmi2", kAvx2Set & ~CPU_BMI2, READ_PORTABLE, WRITE_AVX2},
        KernelCase{"Avx2WithoutAvx", kAvx2Set & ~CPU_AVX, READ_PORTABLE, WRITE_PORTABLE},
        KernelCase{"AvxAndAvx2Alone", CPU_AVX | CPU_AVX2, READ_PORTABLE, WRITE_AVX2},
        KernelCase{"Avx2Alone", CPU_AVX2, READ_PORTABLE, WRITE_PORTABLE}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

// Over every set: each kernel needs exactly its features, a kernel is never
// allowed where a slower one that it builds on is not, and the fastest is
// the fastest allowed.
TEST(KernelChoice, EverySetOfFeatures) {
  for (CPU_FEATURES cpu = 0; cpu < kEverySet; cpu++) {
    SCOPED_TRACE(cpu);
    EXPECT_TRUE(read_kernel_allowed(cpu, READ_PORTABLE));
    EXPECT_TRUE(write_kernel_allowed(cpu, WRITE_PORTABLE));
    EXPECT_EQ(read_kernel_allowed(cpu, READ_AVX2), (cpu & kAvx2Set) == kAvx2Set);
    EXPECT_EQ(read_kernel_allowed(cpu, READ_AVX512), (cpu & kAvx512Set) == kAvx512Set);
    EXPECT_EQ(write_kernel_allowed(cpu, WRITE_AVX2), (cpu & CPU_AVX) && (cpu & CPU_AVX2));
    EXPECT_TRUE(!read_kernel_allowed(cpu, READ_AVX512) || read_kernel_allowed(cpu, READ_AVX2));
    const READ_KERNEL read = read_kernel_allowed(cpu, READ_AVX512) ? READ_AVX512
                             : read_kernel_allowed(cpu, READ_AVX2) ? READ_AVX2
                                                                   : READ_PORTABLE;
    EXPECT_EQ(fastest_read_kernel_for(cpu), read);
    EXPECT_EQ(fastest_write_kernel_for(cpu),
              write_kernel_allowed(cpu, WRITE_AVX2) ? WRITE_AVX2 : WRITE_PORTABLE);
  }
}

}  // namespace
