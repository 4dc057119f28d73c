/*
 * Supplies the benchmarks' clock, medians, generated images and timed child processes; run() takes
 * both ends of its interval from now().
 */
#include "bench_util.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Sorts its own copy, because figures() still pairs the caller's values round by round afterwards;
// 1, 2, 4, 9 give (2 + 4) / 2 = 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool make_image(const std::string& path, int w, int h) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P2\n%d %d\n255\n", w, h);
  uint32_t x = 2463534242u;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::string line;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    line += std::to_string(x & 255);
    // Lines break by sample count, not image row: 20 samples make lines of 16 and 4.
    line += (i % 16 == 15 || i + 1 == n) ? '\n' : ' ';
    if (line.size() > 65536) {
      fwrite(line.data(), 1, line.size(), f);
      line.clear();
    }
  }
  fwrite(line.data(), 1, line.size(), f);
  return fclose(f) == 0;
}

Child run(const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails: the parent gets status 127, and _exit leaves stdio buffers
    // copied from the parent unflushed.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = now() - start;
  // Linux reports ru_maxrss in KiB, hence the 1024.
  return {seconds, usage.ru_maxrss * 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
