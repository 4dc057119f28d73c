/*
 * Helpers for tests that prepare input images, run the program and read back what it produced. PGM
 * text goes to disk through write_file, and the program then runs either as a shell child on
 * redirected files or inside the test process on memory streams. Both ways yield a RunResult with
 * exit status, output and error text. Images come back through the program's own reader or through
 * a separate parser for binary PGM. Other helpers run shell commands, probe for tools and drop
 * privileges in a forked child.
 */
#include "test_util.hpp"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "obrada.hpp"
#include "shell_word.hpp"

ScratchDir::ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/obrada-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable buffer. On failure dir stays
  // empty, and the destructor then deletes nothing.
  if (mkdtemp(&name[0])) dir = name;
}

ScratchDir::~ScratchDir() {
  if (!dir.empty()) {
    const std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0) {
      // Nothing more to do: a leftover scratch folder is harmless.
    }
  }
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// per_line is a divisor and must not be zero. With per_line 3, the levels at index 2 and 5 end
// their lines.
std::string pgm_text(int width, int height, const std::vector<int>& levels, int per_line,
                     int maximum) {
  std::string s = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                  std::to_string(maximum) + "\n";
  for (size_t i = 0; i < levels.size(); i++) {
    s += std::to_string(levels[i]);
    s += (i + 1) % static_cast<size_t>(per_line) == 0 ? '\n' : ' ';
  }
  return s + "\n";
}

// Each level is written as a single character, so level must lie in 0 to 9. That gives two bytes
// per pixel, the amount reserved.
std::string flat_pgm_text(int width, int height, int level) {
  std::string s = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  s.reserve(s.size() + 2 * n);
  for (size_t i = 0; i < n; i++) {
    s += static_cast<char>('0' + level);
    s += '\n';
  }
  return s;
}

// An empty im means a purely real grid; otherwise it needs at least as many values as re. The
// caller owns the returned grid.
GRID* grid_of(int width, int height, const std::vector<double>& re, const std::vector<double>& im) {
  GRID* g = new_GRID(width, height);
  for (size_t i = 0; i < re.size(); i++) {
    g->data[i][0] = re[i];
    g->data[i][1] = im.empty() ? 0.0 : im[i];
  }
  return g;
}

std::string expected_pgm(int width, int height, const std::vector<int>& levels) {
  std::string s =
      "P2\n# CREATOR: write_PGM Version 1.00  05/14/02\n# Edo Marn, Kelsbrook University\n";
  s += std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  char field[16];
  for (size_t i = 0; i < levels.size(); i++) {
    snprintf(field, sizeof field, "%4d", levels[i]);
    s += field;
    // The closing newline is added regardless, so exactly 15 levels end in two newlines and 16 in
    // one.
    if ((i + 1) % 15 == 0) s += '\n';
  }
  return s + "\n";
}

// If the image can't be read, the result is empty and width and height keep their old values.
// Levels are cut toward zero, so 127.9 becomes 127.
std::vector<int> levels_of(const std::string& path, int* width, int* height) {
  std::vector<int> levels;
  GRID* g = read_PGM(path.c_str());
  if (!g) return levels;
  if (width) *width = g->width;
  if (height) *height = g->height;
  const size_t n = static_cast<size_t>(g->width) * static_cast<size_t>(g->height);
  for (size_t i = 0; i < n; i++) levels.push_back(static_cast<int>(g->data[i][0]));
  free_GRID(g);
  return levels;
}

// cwd must be absolute, because the redirections are resolved after the cd. They apply to the
// program alone, and a failing shell_prefix keeps it from starting, so the status is then that of
// the prefix.
RunResult run_program(const std::string& cwd, const std::string& answers,
                      const std::string& shell_prefix) {
  const std::string in = cwd + "/.answers";
  const std::string out = cwd + "/.transcript";
  const std::string err = cwd + "/.reasons";
  write_file(in, answers);
  const std::string command = "cd '" + cwd + "' && " +
                              (shell_prefix.empty() ? "" : shell_prefix + " && ") +
                              "'" OBRADA_BIN "' < '" + in + "' > '" + out + "' 2> '" + err + "'";
  const int raw = system(command.c_str());
  RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  unlink(in.c_str());
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

RunResult run_in_process(const std::string& answers) {
  // fmemopen may refuse a zero-length buffer, so empty answers come from /dev/null, which gives
  // end of file at once.
  FILE* in = answers.empty() ? fopen("/dev/null", "r")
                             : fmemopen(const_cast<char*>(answers.data()), answers.size(), "r");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  char* reasons = nullptr;
  size_t reasons_size = 0;
  FILE* err = open_memstream(&reasons, &reasons_size);
  RunResult r{run_obrada(in, out, err), "", ""};
  fclose(in);
  // Closing a memory stream flushes it and settles its pointer and size, so text and reasons are
  // read only afterwards. The buffers then have to be freed here.
  fclose(out);
  fclose(err);
  r.out.assign(text, size);
  r.err.assign(reasons, reasons_size);
  free(text);
  free(reasons);
  return r;
}

// Collects standard output only. Status is -1 if the command could not be started or the shell did
// not exit normally.
std::string capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  const int raw = pclose(p);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

bool have_program(const std::string& program) {
  int status = 0;
  capture("command -v '" + program + "' >/dev/null 2>&1", &status);
  return status == 0;
}

bool can_trace() {
  // The probe runs once per process and later calls reuse its answer. It traces a real command
  // because an installed strace may still be denied tracing or lack the option.
  static const bool ok = [] {
    if (!have_program("strace")) return false;
    int status = 1;
    capture("strace -f --seccomp-bpf -o /dev/null true 2>/dev/null", &status);
    return status == 0;
  }();
  return ok;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir gives no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Bad or short input gives an empty result and leaves width and height unset; extra bytes at the
// end are ignored.
std::vector<int> raw_pgm_levels(const std::string& bytes, int* width, int* height) {
  std::vector<int> levels;
  // Header: "P5", then width, height and maximum as numbers separated by
  // white space and "#" comments to the end of the line, then one byte of
  // white space.
  size_t at = 0;
  auto number = [&](long* v) {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') at++;
      } else if (isspace(static_cast<unsigned char>(bytes[at]))) {
        at++;
      } else {
        break;
      }
    }
    size_t start = at;
    while (at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[at]))) at++;
    if (start == at) return false;
    *v = std::stol(bytes.substr(start, at - start));
    return true;
  };
  long w = 0, h = 0, maximum = 0;
  if (bytes.compare(0, 2, "P5") != 0) return levels;
  at = 2;
  if (!number(&w) || !number(&h) || !number(&maximum)) return levels;
  // Skips exactly one byte, since a pixel may itself have the value of a space or '#'.
  at++;
  const size_t bytes_per = maximum > 255 ? 2 : 1;
  const size_t n = static_cast<size_t>(w * h);
  if (bytes.size() < at + n * bytes_per) return levels;
  for (size_t i = 0; i < n; i++) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(bytes.data()) + at + i * bytes_per;
    // Two-byte samples have the high byte first: bytes 1 and 44 give 256 + 44 = 300.
    levels.push_back(bytes_per == 2 ? p[0] << 8 | p[1] : p[0]);
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return levels;
}

// Returns 0 if job succeeded, 1 if it failed, 2 if privileges could not be dropped and -1 if the
// child could not be run or waited for. Job runs in a copy of the process, so its changes to
// memory are lost.
int as_nobody(const std::function<bool()>& job) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups go before the user id, because after setuid the process may no longer change them.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(2);
    }
    // _exit skips exit handlers and the flushing of stdio buffers inherited from the parent.
    _exit(job() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string shell_word(const std::string& name, const char* suffix) {
  // The buffer is shared between calls, so they must not overlap across threads; the result is a
  // copy.
  static char text[8 * PATH_MAX];
  TEXT_LINE line{text, 0, sizeof text - 1};
  text[0] = '\0';
  add_shell_word(&line, name.data(), name.size(), suffix);
  return std::string(text, line.length);
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap for a shorter s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

double now_seconds() {
  // The monotonic clock ignores changes to the system time, so only differences between two calls
  // have meaning.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
