// Times each stage of a run on images it makes itself, and whole runs of
// obrada against a process that runs only the two transforms, on ordinary
// and on huge pages. Prints two markdown tables: the figures, and each
// figure against its target.
// Usage: obrada_bench [--quick] [--size WxH] [--repeat N] [--dir DIR]
//                     [--read-kernel portable|avx2|avx512]
//   --quick     1024 x 1024 only, 3 rounds unless --repeat says otherwise
//   --size WxH  that size only (may be given more than once)
//   --repeat N  rounds for every figure, medians taken (default 7)
//   --dir DIR   where the image files go (default /tmp)
//   --read-kernel K  the reader's stage with that kernel rather than the
//               fastest this CPU has (the whole runs keep the fastest)
#include <fftw3.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "filters.hpp"
#include "pgm.hpp"
#include "pgm_read_simd.hpp"
#include "transforms.hpp"

namespace {

double file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

// The first line of a small system file, or "?".
std::string first_line(const char* path, const char* key) {
  FILE* f = fopen(path, "r");
  if (!f) return "?";
  char line[512];
  std::string found = "?";
  while (fgets(line, sizeof line, f)) {
    if (key && strncmp(line, key, strlen(key)) != 0) continue;
    found = line;
    if (key) found = found.substr(found.find(':') + 2);
    break;
  }
  fclose(f);
  while (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// Whole runs and the two bare floors, one of each per round, their order
// turning from round to round so that none always follows the same one.
struct Runs {
  std::vector<double> whole, small, huge;
  double peak_bytes = 0;
  int failures = 0;
};

Runs time_runs(const std::string& answers, const std::string& out, int w, int h, int rounds) {
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  Runs r;
  for (int round = 0; round < rounds; round++) {
    for (int k = 0; k < 3; k++) {
      const int which = (round + k) % 3;
      if (which == 0) {
        // A new file each time, as in a run that writes a new name.
        unlink(out.c_str());
        const Child c = run({OBRADA_BIN}, answers);
        r.whole.push_back(c.seconds);
        r.peak_bytes = std::max(r.peak_bytes, c.peak_bytes);
        r.failures += c.status != 0;
      } else {
        const Child c = run({BARE_BIN, ws, hs, which == 1 ? "small" : "huge"}, "");
        (which == 1 ? r.small : r.huge).push_back(c.seconds);
        r.failures += c.status != 0;
      }
    }
  }
  return r;
}

struct Stages {
  std::vector<double> read, forward, backward, low, high, butter, butter1, write;
};

// Every stage in process, `rounds` times. The forward transform is timed
// on memory it has written before: its first run in each round also pays
// for the spectrum's fresh pages, which the whole runs account for.
bool time_stages(const std::string& in, const std::string& out, int rounds, READ_KERNEL kernel,
                 Stages* s) {
  for (int r = 0; r < rounds; r++) {
    double t = now();
    GRID* g = read_PGM_with(in.c_str(), READ_OPTIONS{kernel}, nullptr);
    s->read.push_back(now() - t);
    if (!g) return false;
    const size_t n = static_cast<size_t>(g->width) * static_cast<size_t>(g->height);
    fftw_complex* spectrum = new_spectrum(n);
    if (!spectrum) return false;
    fftw_plan fwd =
        fftw_plan_dft_2d(g->height, g->width, g->data, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan bwd =
        fftw_plan_dft_2d(g->height, g->width, spectrum, g->data, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(fwd);
    // Each filter gets a freshly transformed spectrum; only the filter is timed.
    std::vector<double>* slots[] = {&s->low, &s->high, &s->butter, &s->butter1};
    for (int k = 0; k < 4; k++) {
      t = now();
      fftw_execute(fwd);
      s->forward.push_back(now() - t);
      t = now();
      if (k == 0) ideal_low_pass(spectrum, g, 0.3f);
      if (k == 1) ideal_high_pass(spectrum, g, 0.3f);
      if (k == 2) butterworth_low_pass(spectrum, g, 0.3f, 2);
      if (k == 3) butterworth_low_pass(spectrum, g, 0.3f, 1);
      slots[k]->push_back(now() - t);
    }
    t = now();
    fftw_execute(bwd);
    s->backward.push_back(now() - t);
    unlink(out.c_str());
    t = now();
    const bool written = write_PGM(out.c_str(), g, 'r', 1);
    s->write.push_back(now() - t);
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(bwd);
    free_spectrum(spectrum);
    free_GRID(g);
    if (!written) return false;
  }
  return true;
}

// One size's figures, medians throughout.
struct Row {
  int w, h;
  double read_mbs, forward_ms, backward_ms, low_pc, high_pc, butter_pc, butter1_pc, write_mbs;
  double run_s, small_s, huge_s, ratio, peak_mib, limit_mib;
  bool huge_faster;
};

Row figures(int w, int h, const std::string& in, const Stages& s, const Runs& r) {
  Row row{};
  row.w = w;
  row.h = h;
  const double both = median(s.forward) + median(s.backward);
  row.read_mbs = file_size(in) / median(s.read) / 1e6;
  row.forward_ms = median(s.forward) * 1e3;
  row.backward_ms = median(s.backward) * 1e3;
  row.low_pc = 100 * median(s.low) / both;
  row.high_pc = 100 * median(s.high) / both;
  row.butter_pc = 100 * median(s.butter) / both;
  row.butter1_pc = 100 * median(s.butter1) / both;
  row.run_s = median(r.whole);
  row.small_s = median(r.small);
  row.huge_s = median(r.huge);
  row.huge_faster = row.huge_s < row.small_s;
  // The ratio round by round, against the floor of the same round, so
  // that a slow stretch of the machine moves both sides.
  const std::vector<double>& floor = row.huge_faster ? r.huge : r.small;
  std::vector<double> ratios;
  for (size_t i = 0; i < r.whole.size(); i++) ratios.push_back(r.whole[i] / floor[i]);
  row.ratio = median(ratios);
  row.peak_mib = r.peak_bytes / 1048576.0;
  row.limit_mib = 32.0 * w * h / 1048576.0 + 32.0;
  return row;
}

const char* verdict(bool met) {
  return met ? "yes" : "**no**";
}

void print_targets(const std::vector<Row>& rows) {
  printf(
      "\n| size | run / faster bare | target | met? | read MB/s ≥ 800 | write MB/s ≥ 800 | "
      "butterworth n=2 %% | target | met? | peak MiB ≤ limit |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const bool square = r.w == r.h;
    const bool tight = square && r.w >= 2048;
    const double run_target = tight ? 1.10 : 1.15;
    const double butter_target = square ? 10.0 : 20.0;
    // The figures are printed as rounded, and judged as printed.
    const bool run_met = r.ratio < run_target + 0.0005;
    const bool butter_met = r.butter_pc < butter_target + 0.05;
    printf("| %d × %d | %.3f | ≤ %.2f | %s | %.0f, %s | %.0f, %s | %.1f | ≤ %.0f | %s | %s |\n",
           r.w, r.h, r.ratio, run_target, verdict(run_met), r.read_mbs,
           verdict(r.read_mbs >= 799.5), r.write_mbs, verdict(r.write_mbs >= 799.5), r.butter_pc,
           butter_target, verdict(butter_met), verdict(r.peak_mib <= r.limit_mib));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks always from mmap and back to the system when freed, as in
  // a fresh process: glibc would otherwise raise its threshold after the
  // first free and keep the arrays of the in-process stages resident, and a
  // child forked then starts with that resident memory in its peak.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  bool quick = false;
  int rounds = 0;
  std::string dir = "/tmp";
  READ_KERNEL kernel = fastest_read_kernel();
  std::vector<std::pair<int, int>> chosen;
  for (int i = 1; i < argc; i++) {
    int w = 0, h = 0;
    char tail = 0;
    if (!strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (!strcmp(argv[i], "--size") && i + 1 < argc &&
               sscanf(argv[i + 1], "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 16384 &&
               h <= 16384) {
      chosen.push_back({w, h});
      i++;
    } else if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      rounds = atoi(argv[++i]);
      if (rounds < 1) rounds = 1;
    } else if (!strcmp(argv[i], "--dir") && i + 1 < argc) {
      dir = argv[++i];
    } else if (!strcmp(argv[i], "--read-kernel") && i + 1 < argc &&
               (!strcmp(argv[i + 1], "portable") || !strcmp(argv[i + 1], "avx2") ||
                !strcmp(argv[i + 1], "avx512"))) {
      i++;
      kernel = !strcmp(argv[i], "portable") ? READ_PORTABLE
               : !strcmp(argv[i], "avx2")   ? READ_AVX2
                                            : READ_AVX512;
      if (!read_kernel_available(kernel)) {
        fprintf(stderr, "the %s read kernel is not available here\n", argv[i]);
        return 2;
      }
    } else {
      fprintf(stderr,
              "usage: obrada_bench [--quick] [--size WxH] [--repeat N] [--dir DIR] "
              "[--read-kernel portable|avx2|avx512]\n");
      return 2;
    }
  }
  if (rounds == 0) rounds = quick ? 3 : 7;
  std::vector<std::pair<int, int>> sizes = {{1024, 1024}, {2048, 2048}, {4096, 4096}, {3000, 2000}};
  if (quick) sizes.resize(1);
  if (!chosen.empty()) sizes = chosen;

  printf("%s, %ld cores, one used; %s; FFTW %s; transparent huge pages: %s\n",
         first_line("/proc/cpuinfo", "model name").c_str(), sysconf(_SC_NPROCESSORS_ONLN),
         "g++ " __VERSION__, fftw_version,
         first_line("/sys/kernel/mm/transparent_hugepage/enabled", nullptr).c_str());
  printf(
      "medians of %d rounds; whole runs and the two bare floors interleaved. Filters at cutoff "
      "0.3, as %% of the two transforms; read and write in MB of text a second; run: obrada, "
      "answers piped in, file in, file out, low-pass; bare: allocate, fill, plan, the two "
      "transforms, on ordinary (4 KiB) and on huge (2 MiB) pages; run / faster bare: the median "
      "of the rounds' ratios; peak: the whole run's resident memory, limit 32 B a pixel + 32 "
      "MiB\n\n",
      rounds);
  printf(
      "| size | read MB/s | forward ms | backward ms | low-pass %% | high-pass %% | "
      "butterworth n=2 %% | n=1 %% | write MB/s | run s | bare s, 4 KiB | bare s, 2 MiB | "
      "faster | run / faster bare | peak MiB | limit MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  fflush(stdout);
  std::vector<Row> rows;
  int failures = 0;
  for (const auto& size : sizes) {
    const int w = size.first, h = size.second;
    const std::string tag = std::to_string(w) + "x" + std::to_string(h);
    const std::string in = dir + "/obrada-bench-" + tag + ".pgm";
    const std::string out = dir + "/obrada-bench-" + tag + "-out.pgm";
    const std::string answers = dir + "/obrada-bench-" + tag + ".answers";
    if (!make_image(in, w, h)) {
      fprintf(stderr, "cannot write %s\n", in.c_str());
      return 1;
    }
    FILE* a = fopen(answers.c_str(), "w");
    if (!a) {
      fprintf(stderr, "cannot write %s\n", answers.c_str());
      return 1;
    }
    fprintf(a, "%s 1 0.3 %s\n", in.c_str(), out.c_str());
    fclose(a);

    Stages s;
    if (!time_stages(in, out, rounds, kernel, &s)) {
      fprintf(stderr, "stage run failed on %s\n", tag.c_str());
      return 1;
    }
    const double written_bytes = file_size(out);
    const Runs r = time_runs(answers, out, w, h, rounds);
    failures += r.failures;
    Row row = figures(w, h, in, s, r);
    row.write_mbs = written_bytes / median(s.write) / 1e6;
    rows.push_back(row);
    printf(
        "| %d × %d | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.0f | %.3f | %.3f | %.3f | "
        "%s | %.3f | %.1f | %.1f |\n",
        w, h, row.read_mbs, row.forward_ms, row.backward_ms, row.low_pc, row.high_pc, row.butter_pc,
        row.butter1_pc, row.write_mbs, row.run_s, row.small_s, row.huge_s,
        row.huge_faster ? "2 MiB" : "4 KiB", row.ratio, row.peak_mib, row.limit_mib);
    fflush(stdout);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(answers.c_str());
  }
  print_targets(rows);
  if (failures) fprintf(stderr, "%d runs failed\n", failures);
  return failures ? 1 : 0;
}
