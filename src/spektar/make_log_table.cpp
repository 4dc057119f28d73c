// Writes log_table.hpp, the table of log_value.cpp, to standard output:
//   g++ -O2 src/spektar/make_log_table.cpp -lquadmath -o /tmp/make_log_table
//   /tmp/make_log_table > src/spektar/log_table.hpp
// Not part of the build: the table is kept as written, so that every
// machine has the same bits (a long double differs between architectures).
// The logarithms are computed in quadruple precision (113 bits) and split
// into two doubles, high and low, whose sum carries about 106 bits.
#include <quadmath.h>

#include <cstdio>

int main() {
  printf(
      "// Made by make_log_table.cpp (see there); do not edit by hand.\n"
      "// Entry j serves a significand m in [1 + j / 256, 1 + (j + 1) / 256): the\n"
      "// centre c it is reduced to (m - c exact), and log(c) as high + low. From\n"
      "// j = 106 on (m above about sqrt(2)) the significand is halved first, so\n"
      "// that c and its logarithm are those of m / 2.\n"
      "#ifndef OBRADA_LOG_TABLE_HPP\n#define OBRADA_LOG_TABLE_HPP\n\n"
      "constexpr int kLogHalvedFrom = 106;\n\n"
      "struct LOG_ENTRY {\n  double centre, high, low;\n};\n\n"
      "constexpr LOG_ENTRY kLogTable[256] = {\n");
  for (int j = 0; j < 256; j++) {
    // Below sqrt(2): the nearest multiple of 1/128; above, of m / 2, the
    // nearest multiple of 1/256. Either has at most 9 significant bits.
    const double c = j < 106 ? 1.0 + ((j + 1) >> 1) / 128.0 : ((256 + j + 1) >> 1) / 256.0;
    const __float128 l = logq(static_cast<__float128>(c));
    const double high = static_cast<double>(l);
    const double low = static_cast<double>(l - static_cast<__float128>(high));
    printf("    {%a, %a, %a},\n", c, high, low);
  }
  printf("};\n\n#endif\n");
  return 0;
}
