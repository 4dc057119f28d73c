// Whole runs of obrada-spektar against the floor of one bare complex
// forward transform of the same size, bare_transforms W H small|huge
// forward: allocate the image and the spectrum, fill the image, plan as
// obrada plans (FFTW_ESTIMATE, one thread), transform. A round runs the
// spectrum, the filtered spectrum (ideal low-pass at 0.3 and Butterworth
// of order 2 at 0.3), and the floor on 4 KiB and on 2 MiB pages, in an
// order that turns from round to round; each run's ratio is to the faster
// floor of its round. Prints a markdown table: per size and kind of run,
// the ratio's minimum, median and maximum over the rounds, the target,
// the peak resident memory against the image record (16 bytes a pixel),
// and before each size the stages of a run timed in this process.
// Usage: spektar_bench [--repeat N] [--size WxH]... [--dir DIR]
//   (default: 1024², 2048², 4096², 3000 × 2000, 4000 × 3000 and the prime
//   2003 × 1999; 7 rounds; files in /tmp)
// The clock, medians, the image and the timed child are bench_util.cpp's,
// as in bench_stages.cpp.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "pgm.hpp"
#include "spectrum_picture.hpp"
#include "transforms.hpp"

namespace {

struct Size {
  int w, h;
};

// The stages of one run in this process, in seconds: read, forward
// transform (planning and the spectrum's first touch included), log
// magnitudes, write.
struct Stages {
  double read, forward, logs, write;
};

bool time_stages(const std::string& in, const std::string& out, Stages* st) {
  double t = now();
  PGM_REPORT report{};
  GRID* image = read_PGM_with(in.c_str(), READ_OPTIONS{}, &report);
  if (!image) return false;
  st->read = now() - t;
  t = now();
  TRANSFORMS tr{};
  if (!make_transforms(image, HALF_SPECTRUM, &tr)) return false;
  forward_transform(&tr);
  st->forward = now() - t;
  t = now();
  double largest = 0;
  const bool logged =
      log_half_spectrum(image, FRAME{true}, nullptr, fastest_log_kernel(), &largest);
  st->logs = now() - t;
  destroy_transforms(&tr);
  if (!logged) return false;
  t = now();
  const bool written = write_PGM_values(out.c_str(), &image->data[0][0], image->width,
                                        image->height, 1, WRITE_OPTIONS{}, nullptr);
  st->write = now() - t;
  free_GRID(image);
  return written;
}

// The kinds of run timed, with the options that make them.
struct Kind {
  const char* name;
  std::vector<std::string> options;
};

const Kind kKinds[] = {
    {"spectrum", {}},
    {"low-pass 0.3", {"--filtar", "1", "--granica", "0.3"}},
    {"butterworth n=2 0.3", {"--filtar", "3", "--granica", "0.3", "--red", "2"}},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

bool is_prime(int n) {
  if (n < 2) return false;
  for (int d = 2; d * d <= n; d++) {
    if (n % d == 0) return false;
  }
  return true;
}

// The targets: 0.6 on the powers of two, 1.0 on the sizes where
// FFTW's complex transform is fast, 1.2 where a side is prime.
double target_for(const Size& s) {
  if (is_prime(s.w) || is_prime(s.h)) return 1.2;
  const bool power = (s.w & (s.w - 1)) == 0 && (s.h & (s.h - 1)) == 0;
  return power ? 0.6 : 1.0;
}

double smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

double largest(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  std::string dir = "/tmp";
  std::vector<Size> sizes;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--dir") && i + 1 < argc) {
      dir = argv[++i];
    } else if (!strcmp(argv[i], "--size") && i + 1 < argc) {
      Size s{};
      if (sscanf(argv[++i], "%dx%d", &s.w, &s.h) != 2 || s.w <= 0 || s.h <= 0) return 2;
      sizes.push_back(s);
    } else {
      fprintf(stderr, "usage: spektar_bench [--repeat N] [--size WxH]... [--dir DIR]\n");
      return 2;
    }
  }
  if (rounds < 1) return 2;
  if (sizes.empty()) {
    sizes = {{1024, 1024}, {2048, 2048}, {4096, 4096}, {3000, 2000}, {4000, 3000}, {2003, 1999}};
  }
  printf(
      "obrada-spektar [OPTIONS] IN OUT (centred, file in, new file out) against one bare complex "
      "forward transform of the same size; %d rounds. run / bare: each round's run over the "
      "faster of the round's two floors, min / median / max over the rounds. Memory: the "
      "largest peak resident set over the rounds, over the image record's 16 bytes a pixel.\n\n",
      rounds);
  printf(
      "| size | run | read ms | forward ms | log ms | write ms | run s | bare s, 4 KiB | bare s, "
      "2 MiB | run / bare, min | median | max | target | met? | peak / GRID | ≤ 1.6? |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int failures = 0;
  for (const Size& s : sizes) {
    const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h);
    const std::string in = dir + "/spektar-bench-" + tag + ".pgm";
    const std::string out = dir + "/spektar-bench-" + tag + "-out.pgm";
    if (!make_image(in, s.w, s.h)) {
      fprintf(stderr, "cannot write %s\n", in.c_str());
      return 1;
    }
    const std::string ws = std::to_string(s.w), hs = std::to_string(s.h);
    std::vector<double> whole[kKindCount], ratio[kKindCount], small, huge, read, forward, logs,
        write;
    double peak[kKindCount] = {};
    for (int round = 0; round < rounds; round++) {
      Stages st{};
      if (!time_stages(in, out, &st)) {
        fprintf(stderr, "the stages failed on %s\n", tag.c_str());
        return 1;
      }
      read.push_back(st.read);
      forward.push_back(st.forward);
      logs.push_back(st.logs);
      write.push_back(st.write);
      // The runs of the round: the kinds, then the two floors.
      constexpr int kRuns = kKindCount + 2;
      double t[kRuns] = {};
      for (int k = 0; k < kRuns; k++) {
        const int which = (round + k) % kRuns;
        if (which < kKindCount) {
          unlink(out.c_str());
          std::vector<std::string> args = {SPEKTAR_BIN};
          for (const std::string& o : kKinds[which].options) args.push_back(o);
          args.push_back(in);
          args.push_back(out);
          const Child c = run(args);
          t[which] = c.seconds;
          peak[which] = std::max(peak[which], c.peak_bytes);
          failures += c.status != 0;
        } else {
          const bool on_huge = which == kKindCount + 1;
          const Child c = run({BARE_BIN, ws, hs, on_huge ? "huge" : "small", "forward"});
          t[which] = c.seconds;
          failures += c.status != 0;
        }
      }
      const double floor = std::min(t[kKindCount], t[kKindCount + 1]);
      small.push_back(t[kKindCount]);
      huge.push_back(t[kKindCount + 1]);
      for (int k = 0; k < kKindCount; k++) {
        whole[k].push_back(t[k]);
        ratio[k].push_back(t[k] / floor);
      }
    }
    unlink(in.c_str());
    unlink(out.c_str());
    const double grid = 16.0 * s.w * s.h;
    const double target = target_for(s);
    for (int k = 0; k < kKindCount; k++) {
      const double r = median(ratio[k]);
      const double memory = peak[k] / grid;
      if (k == 0) {
        printf("| %d × %d | %s | %.1f | %.1f | %.1f | %.1f |", s.w, s.h, kKinds[k].name,
               median(read) * 1e3, median(forward) * 1e3, median(logs) * 1e3, median(write) * 1e3);
      } else {
        printf("| | %s | | | | |", kKinds[k].name);
      }
      printf(" %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | ≤ %.1f | %s | %.3f | %s |\n",
             median(whole[k]), median(small), median(huge), smallest(ratio[k]), r,
             largest(ratio[k]), target, r <= target ? "yes" : "no", memory,
             memory <= 1.6 ? "yes" : "no");
    }
    fflush(stdout);
  }
  if (failures) fprintf(stderr, "%d runs failed\n", failures);
  return failures ? 1 : 0;
}
