// Helpers shared by the tests: scratch folders, files, grids and runs of the
// built program.
#ifndef OBRADA_TEST_UTIL_HPP
#define OBRADA_TEST_UTIL_HPP

#include <sys/types.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pgm.hpp"

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A small valid plain PGM file, with a comment: 3 x 2, the samples 10 to
// 60. The reader's tests cut it at every byte and replace each of its
// bytes in turn.
inline const std::string kSmallPgm = "P2\n# c\n3 2\n255\n10 20 30\n40 50 60\n";

// A plain PGM file of the given levels, `per_line` samples to a line,
// with `maximum` as its maximum grey value.
std::string pgm_text(int width, int height, const std::vector<int>& levels, int per_line = 16,
                     int maximum = 255);

// A plain PGM file of `width` x `height` samples all `level` (0..9), one to
// a line and no line feed after the last's: large images made quickly.
std::string flat_pgm_text(int width, int height, int level);

// A grid whose real parts are `re` (and imaginary parts `im`, or 0).
GRID* grid_of(int width, int height, const std::vector<double>& re,
              const std::vector<double>& im = {});

// What write_PGM must produce for these levels: the fixed header, "%4d" per
// level, a line feed after every fifteenth and one after the last.
std::string expected_pgm(int width, int height, const std::vector<int>& levels);

// The levels of a file write_PGM wrote, read back through read_PGM.
std::vector<int> levels_of(const std::string& path, int* width = nullptr, int* height = nullptr);

struct RunResult {
  int status;  // -1 when the program was ended by a signal
  std::string out;
  std::string err;
};

// Runs the built program in `cwd` with `answers` piped to its standard input.
// `shell_prefix` runs before it in the same shell (a ulimit, for example).
RunResult run_program(const std::string& cwd, const std::string& answers,
                      const std::string& shell_prefix = "");

// Runs a shell command; its standard output, and its exit status in *status.
std::string capture(const std::string& command, int* status = nullptr);

// True when `program` is on the PATH.
bool have_program(const std::string& program);

// True when strace is there and may trace (containers often forbid ptrace).
bool can_trace();

#define REQUIRE_STRACE() \
  if (!can_trace()) GTEST_SKIP() << "strace is missing or may not trace here (ptrace refused)"

// The inode at `path` (links followed); 0 when there is none.
ino_t inode_of(const std::string& path);

// The shell word add_shell_word makes of `name` and `suffix`.
std::string shell_word(const std::string& name, const char* suffix = "");

bool starts_with(const std::string& s, const std::string& prefix);
bool ends_with(const std::string& s, const std::string& tail);

// A monotonic clock, in seconds.
double now_seconds();

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& folder);

// The levels of a raw PGM ("P5") file, one or two bytes a sample as its
// maximum says; empty when it is not one.
std::vector<int> raw_pgm_levels(const std::string& bytes, int* width, int* height);

// The user and group nobody, for files and runs that are not root's.
constexpr unsigned kNobody = 65534;

// Runs `job` in a child process that is not root (nobody, when this one is
// root, so that folder and file rights hold) and gives its exit status: 0
// when `job` returned true, 1 when false, -1 when the child did not exit.
int as_nobody(const std::function<bool()>& job);

// Runs the dialogue in this process with `answers` as its input.
RunResult run_in_process(const std::string& answers);

// HOME as given (unset for null) while it lives, for this process and the
// programs it starts, and as it was afterwards.
struct ScopedHome {
  explicit ScopedHome(const char* home) {
    const char* old = getenv("HOME");
    had = old != nullptr;
    if (had) saved = old;
    if (home) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (had) {
      setenv("HOME", saved.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  bool had = false;
  std::string saved;
};

#endif
