// Which vector loops the reader and the writer choose for a CPU's features,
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

struct PathCase {
  const char* name;
  CPU_FEATURES cpu;
  READ_PATH read;    // the fastest read path
  WRITE_PATH write;  // the fastest write path
};
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class FastestPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FastestPath, ForFeatures) {
  const PathCase& c = GetParam();
  EXPECT_EQ(fastest_read_path_for(c.cpu), c.read);
  EXPECT_EQ(fastest_write_path_for(c.cpu), c.write);
  // The fastest is allowed, and so is everything slower than it.
  EXPECT_TRUE(read_path_allowed(c.cpu, c.read));
  EXPECT_EQ(read_path_allowed(c.cpu, PATH_AVX2), c.read != PATH_PORTABLE);
  EXPECT_EQ(read_path_allowed(c.cpu, PATH_AVX512), c.read == PATH_AVX512);
  EXPECT_EQ(write_path_allowed(c.cpu, WRITE_AVX2), c.write == WRITE_AVX2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastestPath,
    ::testing::Values(
        PathCase{"Nothing", 0, PATH_PORTABLE, WRITE_PORTABLE},
        PathCase{"Avx2Set", kAvx2Set, PATH_AVX2, WRITE_AVX2},
        PathCase{"Avx512Set", kAvx512Set, PATH_AVX512, WRITE_AVX2},
        // A hypervisor that hides AVX2 but passes AVX-512 on.
        PathCase{"Avx512WithoutAvx2", kAvx512Set & ~CPU_AVX2, PATH_PORTABLE, WRITE_PORTABLE},
        PathCase{"Avx512WithoutAvx", kAvx512Set & ~CPU_AVX, PATH_PORTABLE, WRITE_PORTABLE},
        PathCase{"Avx512WithoutBmi2", kAvx512Set & ~CPU_BMI2, PATH_PORTABLE, WRITE_AVX2},
        PathCase{"Avx512WithoutBmi", kAvx512Set & ~CPU_BMI, PATH_PORTABLE, WRITE_AVX2},
        PathCase{"Avx512WithoutPopcnt", kAvx512Set & ~CPU_POPCNT, PATH_PORTABLE, WRITE_AVX2},
        PathCase{"Avx512FOnly", kAvx2Set | CPU_AVX512F, PATH_AVX2, WRITE_AVX2},
        PathCase{"Avx512BwOnly", kAvx2Set | CPU_AVX512BW, PATH_AVX2, WRITE_AVX2},
        PathCase{"Avx512FeaturesAlone", CPU_AVX512F | CPU_AVX512BW, PATH_PORTABLE, WRITE_PORTABLE},
        PathCase{"Avx2WithoutBmi2", kAvx2Set & ~CPU_BMI2, PATH_PORTABLE, WRITE_AVX2},
        PathCase{"Avx2WithoutAvx", kAvx2Set & ~CPU_AVX, PATH_PORTABLE, WRITE_PORTABLE},
        PathCase{"AvxAndAvx2Alone", CPU_AVX | CPU_AVX2, PATH_PORTABLE, WRITE_AVX2},
        PathCase{"Avx2Alone", CPU_AVX2, PATH_PORTABLE, WRITE_PORTABLE}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Over every set: each path needs exactly its features, a path is never
// allowed where a slower one that it builds on is not, and the fastest is
// the fastest allowed.
TEST(PathChoice, EverySetOfFeatures) {
  for (CPU_FEATURES cpu = 0; cpu < kEverySet; cpu++) {
    SCOPED_TRACE(cpu);
    EXPECT_TRUE(read_path_allowed(cpu, PATH_PORTABLE));
    EXPECT_TRUE(write_path_allowed(cpu, WRITE_PORTABLE));
    EXPECT_EQ(read_path_allowed(cpu, PATH_AVX2), (cpu & kAvx2Set) == kAvx2Set);
    EXPECT_EQ(read_path_allowed(cpu, PATH_AVX512), (cpu & kAvx512Set) == kAvx512Set);
    EXPECT_EQ(write_path_allowed(cpu, WRITE_AVX2), (cpu & CPU_AVX) && (cpu & CPU_AVX2));
    EXPECT_TRUE(!read_path_allowed(cpu, PATH_AVX512) || read_path_allowed(cpu, PATH_AVX2));
    const READ_PATH read = read_path_allowed(cpu, PATH_AVX512) ? PATH_AVX512
                           : read_path_allowed(cpu, PATH_AVX2) ? PATH_AVX2
                                                               : PATH_PORTABLE;
    EXPECT_EQ(fastest_read_path_for(cpu), read);
    EXPECT_EQ(fastest_write_path_for(cpu),
              write_path_allowed(cpu, WRITE_AVX2) ? WRITE_AVX2 : WRITE_PORTABLE);
  }
}

}  // namespace
