// Whole runs of obrada-spektar (the centred spectrum of an image) against
// the floor of one bare forward transform, bare_transforms W H small|huge
// forward: allocate the image and the spectrum, fill the image, plan as
// the program plans, transform. Prints a markdown table: medians of the
// rounds, the run against the faster floor of each round, and the run's
// peak resident memory in bytes a pixel and beyond 32 B a pixel; before
// each round, the stages of a run timed in this process.
// Usage: spektar_bench [--repeat N] [--size WxH]... [--dir DIR]
//   (default 2048 x 2048 and 4000 x 3000, 7 rounds, files in /tmp)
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
  GRID* image = read_PGM_report(in.c_str(), &report);
  if (!image) return false;
  st->read = now() - t;
  t = now();
  TRANSFORMS tr{};
  if (!make_transforms(image, HALF_SPECTRUM, &tr)) return false;
  fftw_execute(tr.forward);
  st->forward = now() - t;
  t = now();
  double largest = 0;
  const bool logged =
      log_half_spectrum(tr.spectrum, image, FRAME{true}, nullptr, fastest_log_kernel(), &largest);
  st->logs = now() - t;
  destroy_transforms(&tr);
  if (!logged) return false;
  t = now();
  const bool written = write_PGM(out.c_str(), image, 'r', 1);
  st->write = now() - t;
  free_GRID(image);
  return written;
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
  if (sizes.empty()) sizes = {{2048, 2048}, {4000, 3000}};
  printf(
      "obrada-spektar IN OUT (the centred spectrum, file in, new file out) against one bare "
      "forward transform; medians of %d rounds, run / faster bare the median of the rounds' "
      "ratios\n\n",
      rounds);
  printf(
      "| size | read ms | forward ms | log ms | write ms | run s | bare s, 4 KiB | bare s, 2 MiB | "
      "run / faster bare | target | met? | peak B/pixel | over 32 B/pixel, MiB |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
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
    std::vector<double> whole, small, huge, ratio, read, forward, logs, write;
    double peak = 0;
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
      double t[3] = {0, 0, 0};
      for (int k = 0; k < 3; k++) {
        const int which = (round + k) % 3;
        if (which == 0) {
          unlink(out.c_str());
          const Child c = run({SPEKTAR_BIN, in, out});
          t[0] = c.seconds;
          peak = std::max(peak, c.peak_bytes);
          failures += c.status != 0;
        } else {
          const Child c = run({BARE_BIN, ws, hs, which == 1 ? "small" : "huge", "forward"});
          t[which] = c.seconds;
          failures += c.status != 0;
        }
      }
      whole.push_back(t[0]);
      small.push_back(t[1]);
      huge.push_back(t[2]);
      ratio.push_back(t[0] / std::min(t[1], t[2]));
    }
    unlink(in.c_str());
    unlink(out.c_str());
    const double pixels = static_cast<double>(s.w) * s.h;
    const double r = median(ratio);
    printf(
        "| %d × %d | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f | %.3f | %.3f | ≤ 1.10 | %s | %.2f | "
        "%.1f |\n",
        s.w, s.h, median(read) * 1e3, median(forward) * 1e3, median(logs) * 1e3,
        median(write) * 1e3, median(whole), median(small), median(huge), r,
        r <= 1.10 ? "yes" : "no", peak / pixels, (peak - 32.0 * pixels) / 1048576.0);
    fflush(stdout);
  }
  if (failures) fprintf(stderr, "%d runs failed\n", failures);
  return failures ? 1 : 0;
}
