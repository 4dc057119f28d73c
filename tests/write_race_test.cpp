// Root writes an output whose path runs through a folder of an unprivileged
// user, who keeps swapping that folder for a link to a folder of root's. The
// program may land in either folder (a plain open would too), but the file
// it replaces there keeps its owner, group and mode: root's file never
// becomes the other user's, and nothing outside that user's folder changes
// owner or mode. strace slows every look-up by name, so that each one may
// see the other state of the swap.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace {

#ifdef OBRADA_SANITIZE
constexpr int kRuns = 60;
#else
constexpr int kRuns = 300;
#endif
// The runs stop early past this, so that a slow machine still ends in time.
constexpr double kBudgetSeconds = 60;

constexpr gid_t kNogroup = 65534;

// Every call that looks a name up, and those that set an owner or mode.
constexpr char kSlowed[] = "%file,fchown,fchmod";
constexpr char kDelay[] = "1ms";

#ifndef RENAME_EXCHANGE
constexpr unsigned kRenameExchange = 2;
#else
constexpr unsigned kRenameExchange = RENAME_EXCHANGE;
#endif

// Owner, group and type with mode, of an entry itself (no link followed).
struct OWNERSHIP {
  std::string path;
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

OWNERSHIP ownership_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return OWNERSHIP{path, static_cast<uid_t>(-1), 0, 0};
  return OWNERSHIP{path, st.st_uid, st.st_gid, st.st_mode};
}

bool same(const OWNERSHIP& a, const OWNERSHIP& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode;
}

std::string shown(const OWNERSHIP& o) {
  char text[64];
  snprintf(text, sizeof text, "%u:%u %o", static_cast<unsigned>(o.uid),
           static_cast<unsigned>(o.gid), static_cast<unsigned>(o.mode));
  return o.path + " " + text;
}

// The attacker's side: swaps `a` and `b` in `folder` for ever, counting the
// swaps in *swaps. First writes one byte to `report`: 'y' once the ids are
// dropped and a swap worked, 'u' when the ids could not be dropped, 'x'
// when the swap is refused.
[[noreturn]] void attack(const std::string& folder, int report, std::atomic<uint64_t>* swaps) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    (void)!write(report, "u", 1);
    _exit(1);
  }
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syscall(SYS_renameat2, fd, "d", fd, "l", kRenameExchange) != 0) {
    (void)!write(report, "x", 1);
    _exit(1);
  }
  (void)!write(report, "y", 1);
  close(report);
  for (;;) {
    if (syscall(SYS_renameat2, fd, "d", fd, "l", kRenameExchange) == 0) {
      swaps->fetch_add(1, std::memory_order_relaxed);
    }
  }
}

class WriteRace : public ::testing::Test {
 protected:
  void TearDown() override {
    if (attacker > 0) {
      kill(attacker, SIGKILL);
      waitpid(attacker, nullptr, 0);
    }
    if (real_fd >= 0) close(real_fd);
    if (swaps) munmap(swaps, sizeof *swaps);
  }

  // Puts the attacker's file back as it was: nobody's, 0666, through the
  // folder itself, wherever the swap has put its name.
  void reset_attacker_file() {
    const std::string folder = "/proc/self/fd/" + std::to_string(real_fd);
    for (const std::string& name : names_in(folder)) unlinkat(real_fd, name.c_str(), 0);
    const int fd = openat(real_fd, "out.pgm", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, kAttackerOld, sizeof kAttackerOld - 1),
              static_cast<ssize_t>(sizeof kAttackerOld - 1));
    ASSERT_EQ(fchown(fd, kNobody, kNogroup), 0);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
  }

  void reset_victim_file() {
    const std::string path = scratch.path("victim/out.pgm");
    unlink(path.c_str());
    write_file(path, kVictimOld);
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }

  // Everything outside the attacker's folder that a run could give to
  // someone else: the scratch folder, the attacker's folder as an entry,
  // the victim's folder and file, the input and its folder.
  std::vector<OWNERSHIP> outside() {
    std::vector<OWNERSHIP> all;
    for (const std::string& path :
         {scratch.dir, scratch.path("att"), scratch.path("victim"), scratch.path("victim/out.pgm"),
          work.dir, work.path("in.pgm")}) {
      all.push_back(ownership_of(path));
    }
    return all;
  }

  // One run of the program as root under strace, writing through the swap.
  int traced_run() {
    const std::string command =
        "cd '" + work.dir +
        "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "timeout -s KILL 20 strace -f --seccomp-bpf -o /dev/null -e trace=" +
        std::string(kSlowed) + " -e inject=" + kSlowed + ":delay_enter=" + kDelay +
        " '" OBRADA_BIN "' < .answers > .transcript 2> .errors";
    return system(command.c_str());
  }

  static constexpr char kVictimOld[] = "P2\n1 1\n255\n200\n";
  static constexpr char kAttackerOld[] = "P2\n1 1\n255\n9\n";
  ScratchDir scratch;  // the race
  ScratchDir work;     // the input and the run's own files, root's alone
  pid_t attacker = -1;
  int real_fd = -1;  // the attacker's folder itself
  std::atomic<uint64_t>* swaps = nullptr;
};

TEST_F(WriteRace, SwappedFolderNeverGivesRootsFileAway) {
  if (geteuid() != 0) GTEST_SKIP() << "the race needs root to run the program and nobody to race";
  REQUIRE_STRACE();
  // scratch (root, 0755)
  //   att (nobody, 0755)
  //     d (nobody, 0755) / out.pgm (nobody, 0666)
  //     l -> ../victim, swapped with d again and again
  //   victim (root, 0755) / out.pgm (root, 0644)
  const std::string att = scratch.path("att");
  ASSERT_EQ(chmod(scratch.dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(att.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((att + "/d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../victim", (att + "/l").c_str()), 0);
  ASSERT_EQ(lchown((att + "/l").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(chown((att + "/d").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(chown(att.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(mkdir(scratch.path("victim").c_str(), 0755), 0);
  real_fd = open((att + "/d").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real_fd, 0);
  reset_attacker_file();
  reset_victim_file();
  std::vector<int> levels;
  for (int i = 0; i < 24 * 16; i++) levels.push_back(i * 13 % 256);
  write_file(work.path("in.pgm"), pgm_text(24, 16, levels));
  write_file(work.path(".answers"), "in.pgm 1 0.3 " + att + "/d/out.pgm\n");
  const std::vector<OWNERSHIP> before = outside();

  void* shared =
      mmap(nullptr, sizeof *swaps, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  swaps = new (shared) std::atomic<uint64_t>(0);
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) attack(att, report[1], swaps);
  close(report[1]);
  char said = 0;
  const bool heard = read(report[0], &said, 1) == 1;
  close(report[0]);
  if (said == 'u') GTEST_SKIP() << "setresuid to nobody (65534) failed";
  if (said == 'x') GTEST_SKIP() << "renameat2 with RENAME_EXCHANGE is refused here";
  ASSERT_TRUE(heard && said == 'y');

  int runs = 0;
  int broken = 0;
  int raced = 0;        // runs during which the attacker swapped
  int via_link = 0;     // runs that rewrote the victim's file
  int in_attacker = 0;  // runs that rewrote the attacker's file
  std::string first_break;
  const double start = now_seconds();
  while (runs < kRuns && now_seconds() - start < kBudgetSeconds) {
    reset_attacker_file();
    reset_victim_file();
    const uint64_t swaps_before = swaps->load();
    const int status = traced_run();
    raced += swaps->load() != swaps_before;
    runs++;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        << "run " << runs << ": status " << status << "\n"
        << read_file(work.path(".errors"));
    via_link += read_file(scratch.path("victim/out.pgm")) != kVictimOld;
    const std::string attacker_file =
        read_file("/proc/self/fd/" + std::to_string(real_fd) + "/out.pgm");
    in_attacker += attacker_file != kAttackerOld;
    const std::vector<OWNERSHIP> after = outside();
    std::string changed;
    for (size_t i = 0; i < before.size(); i++) {
      if (!same(before[i], after[i])) {
        changed += " " + shown(before[i]) + " became " + shown(after[i]) + ";";
      }
    }
    if (names_in(scratch.path("victim")) != std::vector<std::string>{"out.pgm"}) {
      changed += " the victim's folder holds more than its file;";
    }
    if (!changed.empty()) {
      broken++;
      if (first_break.empty()) first_break = "run " + std::to_string(runs) + ":" + changed;
    }
  }
  EXPECT_EQ(broken, 0) << broken << " of " << runs << " runs gave away what was root's; "
                       << first_break;
  EXPECT_GT(raced, 0) << "the attacker never swapped during a run";
  RecordProperty("runs", runs);
  RecordProperty("broken", broken);
  RecordProperty("via_link", via_link);
  RecordProperty("in_attacker_folder", in_attacker);
  printf(
      "race: %d runs (%d raced), %d broke the victim, %d wrote through the link, %d wrote the "
      "attacker's folder, %.1f s\n",
      runs, raced, broken, via_link, in_attacker, now_seconds() - start);
}

}  // namespace
