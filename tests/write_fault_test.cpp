// Real faults in a real run: strace makes one system call of the built
// program fail, call by call across the whole run, while it replaces an
// existing output (another file, or the input itself), through an unnamed
// new file and through a named temporary (the way taken where the file
// system makes no unnamed files). Whatever fails, the path holds the old
// file or the complete new one and no temporary remains; a failure on the
// image's own file leaves the old file and ends with "Pogreška u
// write_PGM!" and status 1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

// The calls that make, write and put the image in place; traced together so
// that the n-th call of each kind can be told apart.
// Every call that looks at a file's status, by strace's class for them:
// stat() is newfstatat on x86-64, arm64 and s390x, fstatat64 or statx on
// i386, so no one name would do on every machine.
constexpr char kStatCalls[] = "%%stat";

bool is_stat_call(const std::string& name) {
  return name.find("stat") != std::string::npos;
}

// An output name that nothing has before the run.
constexpr char kNewName[] = "new.pgm";

constexpr char kTraced[] = "write,openat,close,fsync,/^fchown,fchmod,linkat,/^rename";

// One system call in strace's log.
struct TRACED {
  std::string name;  // "openat", "write", ...
  std::string args;  // from after the "(" to the end of the line
  bool has_result;
  long result;  // the number after " = "; -1 for a failure
};

// The calls in a log strace wrote with -o, in order. Only what the sweep
// needs is read: the call's name, its first argument and its result, not
// the layout of a release. A line may start with the process id ("PID "
// with -f, "[pid PID] " where strace writes to a terminal, nothing without
// -f); a call that another process interrupted comes as "name(args
// <unfinished ...>" and, later, "<... name resumed>rest) = result", which
// are put together; signals ("--- ... ---"), exits ("+++ ... +++") and
// anything else that is not "name(" are no calls.
std::vector<TRACED> parse_trace(const std::string& log) {
  std::vector<TRACED> calls;
  std::map<std::string, size_t> pending;  // process id -> its unfinished call
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    std::string pid;
    if (line.compare(at, 5, "[pid ") == 0) {
      const size_t close = line.find(']', at);
      if (close == std::string::npos) continue;
      pid = line.substr(at + 5, close - at - 5);
      at = close + 1;
    } else {
      const size_t digits = line.find_first_not_of("0123456789", at);
      if (digits != at && digits != std::string::npos && line[digits] == ' ') {
        pid = line.substr(at, digits - at);
        at = digits;
      }
    }
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) continue;
    const auto take_result = [&line](TRACED* t) {
      const size_t eq = line.rfind(") = ");
      if (eq == std::string::npos) return;
      t->has_result = true;
      t->result = strtol(line.c_str() + eq + 4, nullptr, 10);
    };
    if (line.compare(at, 5, "<... ") == 0) {
      const size_t name_end = line.find(" resumed>", at);
      const auto p = pending.find(pid);
      if (name_end == std::string::npos || p == pending.end()) continue;
      TRACED& t = calls[p->second];
      if (t.name != line.substr(at + 5, name_end - at - 5)) continue;
      t.args += line.substr(name_end + 9);
      take_result(&t);
      pending.erase(p);
      continue;
    }
    size_t end = at;
    while (end < line.size() &&
           (isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
      end++;
    if (end == at || end >= line.size() || line[end] != '(') continue;
    TRACED t{line.substr(at, end - at), line.substr(end + 1), false, 0};
    if (line.find("<unfinished ...>") != std::string::npos) {
      pending[pid] = calls.size();
    } else {
      take_result(&t);
    }
    calls.push_back(t);
  }
  return calls;
}

// One call of the clean run, as strace showed it.
struct CALL {
  std::string name;   // "write", "close", "renameat", ...
  int fd;             // the first argument when it is a number, else -1
  bool on_image;      // made on the image's file (its temporary) or its name
  bool unnamed_open;  // the open of an unnamed new file (O_TMPFILE)
};

// The ways a replacement can take.
enum WAY { UNNAMED, NAMED };

// How a run ended: exit status, or 128 + the signal, as the shell says.
int status_of(int raw) {
  if (raw == -1) return -1;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // 400 x 300: the levels go out in more than one write.
    std::vector<int> levels;
    for (int i = 0; i < 400 * 300; i++) levels.push_back(i * 37 % 256);
    input = pgm_text(400, 300, levels);
    old_output = pgm_text(3, 2, {9, 8, 7, 6, 5, 4});
    write_file(dir.path("in.pgm"), input);
    const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 fresh.pgm");
    ASSERT_EQ(r.status, 0);
    fresh = read_file(dir.path("fresh.pgm"));
    unlink(dir.path("fresh.pgm").c_str());
  }

  // Sets the folder up for a run writing `target` ("out.pgm", "in.pgm" for
  // output = input, or kNewName, which is not there) and gives the answers.
  std::string prepare(const std::string& target) {
    write_file(dir.path("in.pgm"), input);
    if (target == kNewName) {
      unlink(dir.path(target).c_str());
    } else if (target != "in.pgm") {
      write_file(dir.path(target), old_output);
    }
    return "in.pgm 1 0.3 " + target + "\n";
  }

  // What `target` holds before the run ("" for a new name).
  const std::string& old_of(const std::string& target) const {
    static const std::string none;
    return target == "in.pgm" ? input : target == kNewName ? none : old_output;
  }

  // Runs the program under strace with `options`; its status.
  int traced_run(const std::string& answers, const std::string& options) {
    write_file(dir.path(".answers"), answers);
    // timeout bounds a run that would hang on a fault. LeakSanitizer cannot
    // work under a tracer; the rest of the sanitizers can.
    const std::string command =
        "cd '" + dir.dir +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "timeout -s KILL 20 strace -f --seccomp-bpf " +
        options + " '" OBRADA_BIN "' < .answers > .transcript 2> .errors";
    return status_of(system(command.c_str()));
  }

  // The strace options that make the run take `way`. The writer links an
  // unnamed file in through /proc/self/fd; where that path does not lead to
  // it (no /proc), it makes a named temporary instead. Failing that look-up
  // takes the named way, so its number in a clean run is needed.
  std::string way_options(const std::string& target, WAY way) {
    if (way == UNNAMED) return "";
    const std::string log = dir.path(".stat-log");
    EXPECT_EQ(traced_run(prepare(target), "-o '" + log + "' -e trace=" + std::string(kStatCalls)),
              0);
    // strace counts each call apart, so the look-up is injected by the name
    // this machine gives it, counting only calls of that name.
    const std::vector<TRACED> calls = parse_trace(read_file(log));
    for (size_t i = 0; i < calls.size(); i++) {
      if (!is_stat_call(calls[i].name) ||
          calls[i].args.find("\"/proc/self/fd/") == std::string::npos) {
        continue;
      }
      int nth = 0;
      for (size_t j = 0; j <= i; j++) nth += calls[j].name == calls[i].name;
      return "," + calls[i].name + " -e inject=" + calls[i].name +
             ":error=ENOENT:when=" + std::to_string(nth);
    }
    ADD_FAILURE() << "the clean run did not look at /proc/self/fd";
    return "";
  }

  // The calls of a clean run writing `target` the way `way`.
  std::vector<CALL> clean_calls(const std::string& target, const std::string& way) {
    const std::string log = dir.path(".log");
    const int status =
        traced_run(prepare(target), "-o '" + log + "' -e trace=" + std::string(kTraced) + way);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.path(target)), fresh);
    std::vector<CALL> calls;
    int image_fd = -1;
    bool written = false;
    for (const TRACED& t : parse_trace(read_file(log))) {
      if (is_stat_call(t.name)) continue;
      CALL c{t.name, -1, false, false};
      // A descriptor as the first argument: "3," or "3)", or "3</path>"
      // where strace names the file.
      const char* args = t.args.c_str();
      char* end = nullptr;
      const long fd = strtol(args, &end, 10);
      if (end != args && (*end == ',' || *end == ')' || *end == '<')) c.fd = static_cast<int>(fd);
      const bool temp = t.args.find(".obrada-") != std::string::npos;
      c.unnamed_open = c.name == "openat" && t.args.find("O_TMPFILE") != std::string::npos;
      if (c.name == "openat" && (temp || c.unnamed_open) && t.has_result) {
        image_fd = static_cast<int>(t.result);
      }
      // An unnamed image is linked in through /proc/self/fd/N.
      const bool linked =
          c.name == "linkat" && image_fd >= 0 &&
          t.args.find("\"/proc/self/fd/" + std::to_string(image_fd) + "\"") != std::string::npos;
      c.on_image = temp || linked || c.unnamed_open || (image_fd >= 0 && c.fd == image_fd);
      written = written || (c.name == "write" && c.on_image);
      if (c.name == "close" && c.on_image) {
        // An unnamed file given up before a byte (no way to link it) is not
        // the image's: its close may fail unnoticed.
        c.on_image = written;
        image_fd = -1;
      }
      calls.push_back(c);
    }
    return calls;
  }

  // The names in the folder that look like a temporary of the writer.
  std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    DIR* d = opendir(dir.dir.c_str());
    if (!d) return found;
    while (const dirent* e = readdir(d)) {
      if (std::string(e->d_name).find(".obrada-") != std::string::npos) {
        found.push_back(e->d_name);
      }
    }
    closedir(d);
    return found;
  }

  // For every call of the clean run that strace's `set` stands for (those
  // named in `names`), both ways, a run where that call fails with `fault`
  // ("error=ENOSPC", "retval=0"), and the checks on it. A failed call on the
  // image leaves the old file, unless `recovers` says the writer then finds
  // another way (in place, another name), which must give the complete new
  // file.
  void sweep(const std::string& target, const std::string& set,
             const std::vector<std::string>& names, const std::string& fault,
             bool recovers = false) {
    for (const WAY way : {UNNAMED, NAMED}) {
      const std::string how = way_options(target, way);
      const std::vector<CALL> calls = clean_calls(target, how);
      int nth = 0;
      int on_image = 0;
      for (const CALL& c : calls) {
        bool named = false;
        for (const std::string& n : names) named = named || c.name == n;
        if (!named) continue;
        nth++;
        on_image += c.on_image;
        SCOPED_TRACE(target + (way == NAMED ? ", named" : ", unnamed") + ": " + set + ":" + fault +
                     " at call " + std::to_string(nth) + " (" + c.name + " on fd " +
                     std::to_string(c.fd) + ")");
        const int status =
            traced_run(prepare(target), "-o /dev/null -e trace=" + set + how + " -e inject=" + set +
                                            ":" + fault + ":when=" + std::to_string(nth));
        const std::string now = read_file(dir.path(target));
        EXPECT_TRUE(now == old_of(target) || now == fresh) << "a mix of old and new, or neither";
        if (target == kNewName && status != 0) {
          EXPECT_FALSE(file_exists(dir.path(target))) << "a failed run left a file at a new name";
        }
        EXPECT_TRUE(temporaries().empty()) << temporaries()[0];
        if (status == 0) {
          EXPECT_EQ(now, fresh) << "success without the new file";
        }
        if (c.on_image && recovers) {
          EXPECT_EQ(status, 0);
          EXPECT_EQ(now, fresh);
        } else if (c.on_image) {
          EXPECT_EQ(status, 1);
          EXPECT_EQ(now, old_of(target));
          const std::string transcript = read_file(dir.path(".transcript"));
          const std::string line = "Pogreška u write_PGM!\n";
          EXPECT_TRUE(transcript.size() >= line.size() &&
                      transcript.compare(transcript.size() - line.size(), line.size(), line) == 0)
              << transcript;
        } else if (c.name == "write" && c.fd == 1) {
          // The dialogue lost a line; the image must not suffer for it.
          EXPECT_EQ(now, fresh);
        }
      }
      // The named way makes no link.
      if (way == NAMED && set == "linkat") continue;
      EXPECT_GT(nth, 0) << "the clean run made no " << set << " call";
      EXPECT_GT(on_image, 0) << "no " << set << " call on the image";
    }
  }

  ScratchDir dir;
  std::string input;
  std::string old_output;
  std::string fresh;  // what the run writes when nothing fails
};

// The sweep counts calls by name and finds the image's descriptor from
// its open: the same log in each layout strace has written gives the same
// calls.
TEST(StraceLog, EachLayoutGivesTheSameCalls) {
  const std::string layouts[] = {
      "41 openat(AT_FDCWD, \"/t/.out.pgm.obrada-x\", O_WRONLY|O_CREAT|O_EXCL, 0666) = 4\n"
      "41 write(4, \"P2\\n\"..., 4096) = 4096\n"
      "41 --- SIGWINCH {si_signo=SIGWINCH} ---\n"
      "41 close(4)                                = 0\n"
      "41 +++ exited with 0 +++\n",
      "[pid 41] openat(AT_FDCWD, \"/t/.out.pgm.obrada-x\", O_WRONLY|O_CREAT|O_EXCL, 0666) = 4\n"
      "[pid 41] write(4, \"P2\\n\"..., 4096) = 4096\n"
      "[pid 41] close(4) = 0\n",
      "openat(AT_FDCWD, \"/t/.out.pgm.obrada-x\", O_WRONLY|O_CREAT|O_EXCL, 0666) = 4</t/x>\n"
      "write(4</t/x>, \"P2\\n\"..., 4096) = 4096\n"
      "close(4</t/x>) = 0\n",
      "41 openat(AT_FDCWD, \"/t/.out.pgm.obrada-x\", O_WRONLY|O_CREAT|O_EXCL, 0666 "
      "<unfinished ...>\n"
      "42 write(1, \"x\", 1) = 1\n"
      "41 <... openat resumed>) = 4\n"
      "41 write(4, \"P2\\n\"..., 4096 <unfinished ...>\n"
      "41 <... write resumed>) = 4096\n"
      "41 close(4) = 0\n",
  };
  for (const std::string& log : layouts) {
    SCOPED_TRACE(log);
    std::vector<TRACED> calls = parse_trace(log);
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const TRACED& t) { return t.args.compare(0, 2, "1,") == 0; }),
                calls.end());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "openat");
    EXPECT_NE(calls[0].args.find(".obrada-"), std::string::npos);
    EXPECT_TRUE(calls[0].has_result);
    EXPECT_EQ(calls[0].result, 4);
    EXPECT_EQ(calls[1].name, "write");
    EXPECT_EQ(strtol(calls[1].args.c_str(), nullptr, 10), 4);
    EXPECT_EQ(calls[1].result, 4096);
    EXPECT_EQ(calls[2].name, "close");
    EXPECT_EQ(calls[2].result, 0);
  }
}

TEST_F(WriteFaults, DiskFullAtEachWrite) {
  REQUIRE_STRACE();
  for (const char* target : {"out.pgm", "in.pgm"})
    sweep(target, "write", {"write"}, "error=ENOSPC");
}

TEST_F(WriteFaults, IOErrorAtEachWrite) {
  REQUIRE_STRACE();
  for (const char* target : {"out.pgm", "in.pgm"}) sweep(target, "write", {"write"}, "error=EIO");
}

// A write that takes nothing must end the loop, not spin in it.
TEST_F(WriteFaults, WriteTakingNothing) {
  REQUIRE_STRACE();
  sweep("out.pgm", "write", {"write"}, "retval=0");
}

TEST_F(WriteFaults, IOErrorAtEachClose) {
  REQUIRE_STRACE();
  for (const char* target : {"out.pgm", "in.pgm"}) sweep(target, "close", {"close"}, "error=EIO");
}

TEST_F(WriteFaults, FlushAndRenameFail) {
  REQUIRE_STRACE();
  // A new output is flushed before it gets its name, as a replacement is.
  sweep(kNewName, "fsync", {"fsync"}, "error=EIO");
  sweep(kNewName, "linkat", {"linkat"}, "error=EIO");
  for (const char* target : {"out.pgm", "in.pgm"}) {
    sweep(target, "fsync", {"fsync"}, "error=EIO");
    sweep(target, "linkat", {"linkat"}, "error=EIO");
    sweep(target, "linkat", {"linkat"}, "error=ENOSPC");
    sweep(target, "/^rename", {"rename", "renameat", "renameat2"}, "error=EIO");
    sweep(target, "/^rename", {"rename", "renameat", "renameat2"}, "error=EXDEV");
  }
}

// No space for the new file's inode, or an I/O error, fail with the old
// file whole; no right to make it means the image is written in place,
// complete.
TEST_F(WriteFaults, OpenFailsAtEachOpen) {
  REQUIRE_STRACE();
  for (const char* fault : {"error=ENOSPC", "error=EDQUOT", "error=EIO"})
    sweep("out.pgm", "openat", {"openat"}, fault);
  for (const char* fault : {"error=EACCES", "error=EPERM", "error=EROFS"})
    sweep("out.pgm", "openat", {"openat"}, fault, true);
}

// The new file takes the old one's owner and mode: an I/O error there fails
// with the old file whole; a refusal means the file is written in place,
// complete.
TEST_F(WriteFaults, OwnerAndModeFail) {
  REQUIRE_STRACE();
  if (geteuid() != 0) GTEST_SKIP() << "an output of another user needs root to set up";
  write_file(dir.path("out.pgm"), old_output);
  ASSERT_EQ(chown(dir.path("out.pgm").c_str(), kNobody, kNobody), 0);
  // i386 changes owners with fchown32.
  const struct {
    const char* set;
    std::vector<std::string> names;
  } calls[] = {{"/^fchown", {"fchown", "fchown32"}}, {"fchmod", {"fchmod"}}};
  for (const auto& call : calls) {
    sweep("out.pgm", call.set, call.names, "error=EIO");
    sweep("out.pgm", call.set, call.names, "error=EPERM", true);
  }
}

// A name that another file took first is no failure: the link tries another.
TEST_F(WriteFaults, TakenNameIsSkipped) {
  REQUIRE_STRACE();
  sweep("out.pgm", "linkat", {"linkat"}, "error=EEXIST", true);
}

// The new file is swapped with the old one, and what comes out under the
// temporary name is looked at: an I/O error in that look swaps them back
// and is reported as the error it is, not as a file someone put there.
TEST_F(WriteFaults, LookAfterTheSwapFails) {
  REQUIRE_STRACE();
  for (const WAY way : {UNNAMED, NAMED}) {
    SCOPED_TRACE(way == NAMED ? "named" : "unnamed");
    const std::string how = way_options("out.pgm", way);
    const std::string log = dir.path(".swap-log");
    ASSERT_EQ(traced_run(prepare("out.pgm"), "-o '" + log + "' -e trace=" +
                                                 std::string(kStatCalls) + ",renameat2" + how),
              0);
    const std::vector<TRACED> calls = parse_trace(read_file(log));
    bool swapped = false;
    size_t at = calls.size();
    for (size_t i = 0; i < calls.size() && at == calls.size(); i++) {
      const TRACED& t = calls[i];
      if (t.name == "renameat2" && t.args.find("RENAME_EXCHANGE") != std::string::npos) {
        swapped = true;
      } else if (swapped && is_stat_call(t.name) &&
                 t.args.find(".out.pgm.obrada-") != std::string::npos) {
        at = i;
      }
    }
    if (!swapped) GTEST_SKIP() << "this file system cannot swap two names (RENAME_EXCHANGE)";
    ASSERT_LT(at, calls.size()) << "no look at the temporary name after the swap";
    // strace counts the calls of each name apart.
    const std::string look = calls[at].name;
    int nth = 0;
    for (size_t i = 0; i <= at; i++) nth += calls[i].name == look;
    const int status = traced_run(prepare("out.pgm"), "-o /dev/null -e trace=" + look + how +
                                                          " -e inject=" + look +
                                                          ":error=EIO:when=" + std::to_string(nth));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(dir.path("out.pgm")), old_output);
    EXPECT_TRUE(temporaries().empty()) << temporaries()[0];
    const std::string errors = read_file(dir.path(".errors"));
    EXPECT_NE(errors.find("pogreška uređaja"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("zamijenio"), std::string::npos) << errors;
  }
}

}  // namespace
