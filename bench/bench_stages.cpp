// Times each stage of a run on images it makes itself, and a whole run of
// obrada against a process that runs only the two transforms.
// Usage: obrada_bench [--quick] [--repeat N] [--dir DIR]
//   --quick     1024 x 1024 only
//   --repeat N  best of N for every figure (default 3)
//   --dir DIR   where the image files go (default /tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "obrada.hpp"
#include "pgm.hpp"

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

// Levels 0..255 from a fixed generator, sixteen to a line, one blank
// between: the way most tools write plain PGM.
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
    line += (i % 16 == 15 || i + 1 == n) ? '\n' : ' ';
    if (line.size() > 65536) {
      fwrite(line.data(), 1, line.size(), f);
      line.clear();
    }
  }
  fwrite(line.data(), 1, line.size(), f);
  return fclose(f) == 0;
}

struct Child {
  double seconds;
  double peak_bytes;
  int status;
};

// Runs argv with stdin from `input` (or /dev/null) and stdout discarded.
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
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = now() - start;
  return {seconds, usage.ru_maxrss * 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Child best_run(const std::vector<std::string>& args, const std::string& input, int repeat) {
  Child best{1e30, 0, 0};
  for (int r = 0; r < repeat; r++) {
    const Child c = run(args, input);
    if (c.seconds < best.seconds) best.seconds = c.seconds;
    if (c.peak_bytes > best.peak_bytes) best.peak_bytes = c.peak_bytes;
    best.status = c.status ? c.status : best.status;
  }
  return best;
}

struct Stages {
  double read, forward, backward, low, high, butter, butter1, write;
};

void keep_min(double* best, double t) {
  if (t < *best) *best = t;
}

// Best-of-repeat times of every stage, in process.
bool time_stages(const std::string& in, const std::string& out, int repeat, Stages* s) {
  *s = Stages{1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
  for (int r = 0; r < repeat; r++) {
    double t = now();
    GRID* g = read_PGM(in.c_str());
    keep_min(&s->read, now() - t);
    if (!g) return false;
    const size_t n = static_cast<size_t>(g->width) * static_cast<size_t>(g->height);
    fftw_complex* spectrum = static_cast<fftw_complex*>(fftw_malloc(n * sizeof(fftw_complex)));
    fftw_plan fwd =
        fftw_plan_dft_2d(g->height, g->width, g->data, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan bwd =
        fftw_plan_dft_2d(g->height, g->width, spectrum, g->data, FFTW_BACKWARD, FFTW_ESTIMATE);
    // Each filter gets a freshly transformed spectrum; only the filter is timed.
    double* slots[] = {&s->low, &s->high, &s->butter, &s->butter1};
    for (int k = 0; k < 4; k++) {
      t = now();
      fftw_execute(fwd);
      keep_min(&s->forward, now() - t);
      t = now();
      if (k == 0) ideal_low_pass(spectrum, g, 0.3f);
      if (k == 1) ideal_high_pass(spectrum, g, 0.3f);
      if (k == 2) butterworth_low_pass(spectrum, g, 0.3f, 2);
      if (k == 3) butterworth_low_pass(spectrum, g, 0.3f, 1);
      keep_min(slots[k], now() - t);
    }
    t = now();
    fftw_execute(bwd);
    keep_min(&s->backward, now() - t);
    // A new file each time, as in a run that writes a new name: truncating
    // the last repeat's file would add the kernel's cost of dropping it.
    unlink(out.c_str());
    t = now();
    const bool written = write_PGM(out.c_str(), g, 'r', 1);
    keep_min(&s->write, now() - t);
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(bwd);
    fftw_free(spectrum);
    free_GRID(g);
    if (!written) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int repeat = 3;
  std::string dir = "/tmp";
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--dir") && i + 1 < argc) {
      dir = argv[++i];
    } else {
      fprintf(stderr, "usage: obrada_bench [--quick] [--repeat N] [--dir DIR]\n");
      return 2;
    }
  }
  if (repeat < 1) repeat = 1;
  std::vector<std::pair<int, int>> sizes = {{1024, 1024}, {2048, 2048}, {4096, 4096}, {3000, 2000}};
  if (quick) sizes.resize(1);

  printf("one core, FFTW_ESTIMATE, best of %d; %ld cores on this machine\n", repeat,
         sysconf(_SC_NPROCESSORS_ONLN));
  printf(
      "filters: cutoff 0.3, %% of the two transforms; run: obrada with piped answers "
      "(low-pass), bare: the two fftw_execute calls alone; peak: resident, whole run\n\n");
  printf(
      "| size | read MB/s | forward ms | backward ms | low-pass %% | high-pass %% | "
      "butterworth n=2 %% | n=1 %% | write MB/s | run s | bare s | run / bare | peak MiB | limit "
      "MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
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
    fprintf(a, "%s 1 0.3 %s\n", in.c_str(), out.c_str());
    fclose(a);

    Stages s;
    if (!time_stages(in, out, repeat, &s)) {
      fprintf(stderr, "stage run failed on %s\n", tag.c_str());
      return 1;
    }
    const double both = s.forward + s.backward;
    const Child whole = best_run({OBRADA_BIN}, answers, repeat);
    const Child bare = best_run({BARE_BIN, std::to_string(w), std::to_string(h)}, "", repeat);
    const double pixels = static_cast<double>(w) * h;
    const double limit = 32.0 * pixels + 32.0 * 1048576.0;
    if (whole.status != 0 || bare.status != 0) failures++;
    printf(
        "| %d × %d | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.0f | %.3f | %.3f | %.3f | "
        "%.1f "
        "| %.1f |\n",
        w, h, file_size(in) / s.read / 1e6, s.forward * 1e3, s.backward * 1e3, 100 * s.low / both,
        100 * s.high / both, 100 * s.butter / both, 100 * s.butter1 / both,
        file_size(out) / s.write / 1e6, whole.seconds, bare.seconds, whole.seconds / bare.seconds,
        whole.peak_bytes / 1048576.0, limit / 1048576.0);
    fflush(stdout);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(answers.c_str());
  }
  return failures ? 1 : 0;
}
