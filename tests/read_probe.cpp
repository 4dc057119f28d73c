// Loads one file with read_PGM_with and prints what it found, for tests
// that run the reader under a fault injector: "error errno sample line".
#include <cstdio>

#include "pgm.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  PGM_REPORT r;
  GRID* g = read_PGM_with(argv[1], READ_OPTIONS{}, &r);
  printf("%d %d %llu %llu\n", static_cast<int>(r.error), r.sys_errno,
         static_cast<unsigned long long>(r.sample), static_cast<unsigned long long>(r.line));
  free_GRID(g);
  return g ? 0 : 1;
}
