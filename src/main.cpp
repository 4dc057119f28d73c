#include <cstdio>

#include "obrada.hpp"

int main() {
  return run_obrada(stdin, stdout);
}
