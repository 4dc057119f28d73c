// How write_PGM puts its file in place: a new file or an existing one is
// replaced through a temporary (modes, owners and links as they were), the
// rest is written in place, and a failure leaves the old file and no
// temporary behind.
#include "replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogue_texts.hpp"
#include "pgm.hpp"
#include "test_util.hpp"

namespace {

struct stat stat_of(const std::string& path, bool follow = true) {
  struct stat st {};
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) st.st_ino = 0;
  return st;
}

std::string link_text(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

constexpr char kOld[] = "P2\n1 1\n255\n7\n";

// A 5 x 3 image and the file write_PGM makes of it, stretched.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<double> v;
    for (int i = 0; i < 15; i++) v.push_back(i * 3 % 7);
    std::vector<int> levels;
    for (double x : v) levels.push_back(static_cast<int>(255 * x / 6));
    grid = grid_of(5, 3, v);
    image = expected_pgm(5, 3, levels);
  }
  void TearDown() override { free_GRID(grid); }

  // write_PGM_with with no reference; *report gets its reason.
  bool write(const std::string& path, WRITE_REPORT* report = nullptr) {
    WRITE_REPORT r{};
    const bool ok = write_PGM_with(path.c_str(), grid, 'r', 1, WRITE_OPTIONS{0.0}, &r);
    if (report) *report = r;
    return ok;
  }

  GRID* grid = nullptr;
  std::string image;
  ScratchDir dir;
};

TEST_F(Replace, NewFileGetsTheModeOfAPlainCreate) {
  for (const mode_t mask : {022, 027, 077, 0}) {
    const mode_t before = umask(mask);
    const std::string path = dir.path("new" + std::to_string(mask) + ".pgm");
    ASSERT_TRUE(write(path));
    umask(before);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(read_file(path), image);
    unlink(path.c_str());
  }
  EXPECT_TRUE(names_in(dir.dir).empty());
}

// A new inode with the old file's bits: the old file was replaced, not
// rewritten.
TEST_F(Replace, ExistingFileKeepsItsModeAndGetsANewInode) {
  const std::string path = dir.path("out.pgm");
  for (const mode_t mode : {0600, 0604, 0640, 0666, 0751, 0620}) {
    write_file(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const ino_t old = stat_of(path).st_ino;
    ASSERT_TRUE(write(path)) << std::oct << mode;
    const struct stat now = stat_of(path);
    EXPECT_EQ(now.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_NE(now.st_ino, old) << std::oct << mode;
    EXPECT_EQ(read_file(path), image);
    EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
  }
}

// Set-id bits are not carried over: a write in place would drop them too.
TEST_F(Replace, SetIdBitsAreNotKept) {
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 06755), 0);
  ASSERT_TRUE(write(path));
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0755);
}

TEST_F(Replace, SymbolicLinksStayAndTheirTargetIsReplaced) {
  ASSERT_EQ(mkdir(dir.path("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.path("links").c_str(), 0755), 0);
  const std::string target = dir.path("real/target.pgm");
  struct Case {
    const char* link;
    std::string text;
  } cases[] = {
      {"relative", "../real/target.pgm"},
      {"absolute", target},
      {"chain", "relative"},  // a link to a link, beside it
  };
  ASSERT_EQ(symlink(cases[0].text.c_str(), dir.path("links/relative").c_str()), 0);
  ASSERT_EQ(symlink(cases[1].text.c_str(), dir.path("links/absolute").c_str()), 0);
  ASSERT_EQ(symlink(cases[2].text.c_str(), dir.path("links/chain").c_str()), 0);
  for (const Case& c : cases) {
    write_file(target, kOld);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const ino_t old = stat_of(target).st_ino;
    const std::string link = dir.path(std::string("links/") + c.link);
    ASSERT_TRUE(write(link)) << c.link;
    EXPECT_TRUE(S_ISLNK(stat_of(link, false).st_mode)) << c.link;
    EXPECT_EQ(link_text(link), c.text) << c.link;
    EXPECT_EQ(read_file(target), image) << c.link;
    EXPECT_NE(stat_of(target).st_ino, old) << c.link;
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u) << c.link;
    EXPECT_EQ(names_in(dir.path("real")), std::vector<std::string>{"target.pgm"}) << c.link;
    EXPECT_EQ(names_in(dir.path("links")),
              (std::vector<std::string>{"absolute", "chain", "relative"}))
        << c.link;
  }
}

// A link to nothing yet: the file appears where it points.
TEST_F(Replace, DanglingLinkGetsItsTargetCreated) {
  ASSERT_EQ(symlink("made.pgm", dir.path("link").c_str()), 0);
  ASSERT_TRUE(write(dir.path("link")));
  EXPECT_EQ(link_text(dir.path("link")), "made.pgm");
  EXPECT_EQ(read_file(dir.path("made.pgm")), image);
  EXPECT_EQ(names_in(dir.dir), (std::vector<std::string>{"link", "made.pgm"}));
}

TEST_F(Replace, HardLinkedFileIsWrittenInPlace) {
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  ASSERT_EQ(link(path.c_str(), dir.path("other.pgm").c_str()), 0);
  const ino_t old = stat_of(path).st_ino;
  ASSERT_TRUE(write(path));
  EXPECT_EQ(stat_of(path).st_ino, old);
  EXPECT_EQ(read_file(dir.path("other.pgm")), image);
  EXPECT_EQ(names_in(dir.dir), (std::vector<std::string>{"other.pgm", "out.pgm"}));
}

// A file mounted over its own name (as containers bind-mount one file)
// cannot be renamed over; it is written in place, through the mount.
TEST_F(Replace, BindMountedFileIsWrittenInPlace) {
  const std::string path = dir.path("out.pgm");
  const std::string source = dir.path("source.pgm");
  write_file(path, kOld);
  write_file(source, kOld);
  int status = -1;
  capture("mount --bind '" + source + "' '" + path + "' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no right to bind-mount a file here";
  WRITE_REPORT error{};
  const bool ok = write(path, &error);
  const std::string through_mount = read_file(path);
  capture("umount '" + path + "'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(ok) << "errno " << error.sys_errno;
  EXPECT_EQ(through_mount, image);
  EXPECT_EQ(read_file(source), image);
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(names_in(dir.dir), (std::vector<std::string>{"out.pgm", "source.pgm"}));
}

// A folder whose file system makes no files of its own: the temporary
// cannot be made there, and the file is written in place.
TEST_F(Replace, ProcFileIsWrittenInPlace) {
  // The thread's name takes each write (cut to 15 bytes), so it changes;
  // it is put back afterwards.
  const std::string path = "/proc/self/task/" + std::to_string(gettid()) + "/comm";
  const std::string name = read_file(path);
  WRITE_REPORT error{};
  const bool ok = write(path, &error);
  const std::string written = read_file(path);
  write_file(path, name);
  EXPECT_TRUE(ok) << "errno " << error.sys_errno;
  EXPECT_NE(written, name);
}

TEST_F(Replace, DevNullStaysADevice) {
  const struct stat before = stat_of("/dev/null");
  ASSERT_TRUE(write("/dev/null"));
  const struct stat after = stat_of("/dev/null");
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  for (const std::string& name : names_in("/dev")) EXPECT_NE(name.rfind(".null.obrada-", 0), 0u);
}

// /proc/self/fd/N leads to the open file whatever its link text says
// ("/memfd:… (deleted)" here): written there, in place, and nowhere else.
TEST_F(Replace, ProcFdLinkWritesTheOpenFile) {
  const int fd = memfd_create("replace-test", 0);
  ASSERT_GE(fd, 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string text = link_text(path);
  ASSERT_TRUE(write(path));
  std::string got(image.size() + 1, '\0');
  EXPECT_EQ(pread(fd, &got[0], got.size(), 0), static_cast<ssize_t>(image.size()));
  got.resize(image.size());
  EXPECT_EQ(got, image);
  EXPECT_EQ(link_text(path), text);
  EXPECT_FALSE(file_exists(text)) << text;
  close(fd);
}

// The image is small enough for the pipe's buffer, so the reader can wait.
TEST_F(Replace, FifoIsWrittenInPlace) {
  const std::string path = dir.path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write(path));
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(reader);
  EXPECT_EQ(got, image);
  EXPECT_TRUE(S_ISFIFO(stat_of(path).st_mode));
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"fifo"});
}

// No temporary can be made beside a writable file in a read-only folder.
TEST_F(Replace, ReadOnlyFolderFallsBackToInPlace) {
  const std::string folder = dir.path("ro");
  const std::string path = folder + "/out.pgm";
  ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  const ino_t old = stat_of(path).st_ino;
  EXPECT_EQ(as_nobody([&] { return write(path); }), 0);
  EXPECT_EQ(stat_of(path).st_ino, old);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.pgm"});
  // Nothing there yet: the create in place fails as it always did.
  EXPECT_EQ(as_nobody([&] {
              WRITE_REPORT error{};
              return !write(folder + "/new.pgm", &error) && error.error == WRITE_OPEN_FAILED &&
                     error.sys_errno == EACCES;
            }),
            0);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"out.pgm"});
  chmod(folder.c_str(), 0755);
}

// A file the writer may not write stays refused, though its folder would
// take a replacement.
TEST_F(Replace, ReadOnlyFileIsNotReplaced) {
  const std::string path = dir.path("out.pgm");
  ASSERT_EQ(chmod(dir.dir.c_str(), 0777), 0);
  write_file(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(as_nobody([&] {
              WRITE_REPORT error{};
              return !write(path, &error) && error.error == WRITE_OPEN_FAILED &&
                     error.sys_errno == EACCES;
            }),
            0);
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
}

TEST_F(Replace, ReplacementKeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const ino_t old = stat_of(path).st_ino;
  ASSERT_TRUE(write(path));
  const struct stat now = stat_of(path);
  EXPECT_NE(now.st_ino, old);
  EXPECT_EQ(now.st_uid, kNobody);
  EXPECT_EQ(now.st_gid, kNobody);
  EXPECT_EQ(now.st_mode & 07777, 0640u);
}

// Another user's file, writable by all: a replacement would belong to the
// writer, so the file is written in place and stays its owner's.
TEST_F(Replace, OwnerThatCannotBeKeptMeansInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to set up";
  const std::string path = dir.path("out.pgm");
  ASSERT_EQ(chmod(dir.dir.c_str(), 0777), 0);
  write_file(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const ino_t old = stat_of(path).st_ino;
  EXPECT_EQ(as_nobody([&] { return write(path); }), 0);
  const struct stat now = stat_of(path);
  EXPECT_EQ(now.st_ino, old);
  EXPECT_EQ(now.st_uid, 0u);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
}

// The longest name a folder takes still gets a temporary beside it.
TEST_F(Replace, LongestNameIsReplaced) {
  const std::string path = dir.path(std::string(255 - 4, 'x') + ".pgm");
  write_file(path, kOld);
  const ino_t old = stat_of(path).st_ino;
  ASSERT_TRUE(write(path));
  EXPECT_NE(stat_of(path).st_ino, old);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(names_in(dir.dir).size(), 1u);
}

// A 300 x 200 image, larger than kSizeLimit as a file.
GRID* large_grid() {
  std::vector<double> v(300 * 200);
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<double>(i % 251);
  return grid_of(300, 200, v);
}

constexpr rlim_t kSizeLimit = 100000;

// Writes `grid` to `path` in a child process under the file size limit,
// with SIGXFSZ at `action`. True when the child saw the write fail with
// EFBIG, reported as WRITE_TOO_LARGE, and, when `action_back` is asked
// for, SIGXFSZ at `action` again afterwards.
bool fails_past_size_limit(const std::string& path, const GRID* grid, void (*action)(int),
                           bool action_back) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, action);
    const rlimit limit{kSizeLimit, kSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    WRITE_REPORT error{};
    const bool ok = write_PGM_with(path.c_str(), grid, 'r', 1, WRITE_OPTIONS{0.0}, &error);
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    const bool back = !action_back || now.sa_handler == action;
    _exit(!ok && error.error == WRITE_TOO_LARGE && error.sys_errno == EFBIG && back ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A write that fails part way (here: past the file size limit, in a child
// process) leaves the old file, or nothing, and no temporary.
TEST_F(Replace, FailedWriteLeavesOldFileAndNoTemporary) {
  GRID* big = large_grid();
  const std::string path = dir.path("out.pgm");
  for (const bool existing : {true, false}) {
    if (existing) {
      write_file(path, kOld);
    } else {
      unlink(path.c_str());
    }
    // Ignored, SIGXFSZ turns into EFBIG from write().
    EXPECT_TRUE(fails_past_size_limit(path, big, SIG_IGN, false)) << existing;
    if (existing) {
      EXPECT_EQ(read_file(path), kOld);
      EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
    } else {
      EXPECT_TRUE(names_in(dir.dir).empty());
    }
  }
  free_GRID(big);
}

// SIGXFSZ at its default action would end the process at the limit: the
// writer ignores it while it writes, so that the write fails with EFBIG,
// and gives the action back afterwards.
TEST_F(Replace, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  GRID* big = large_grid();
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  ASSERT_EQ(link(path.c_str(), dir.path("other").c_str()), 0);
  for (const std::string& target : {path, dir.path("new.pgm")}) {
    EXPECT_TRUE(fails_past_size_limit(target, big, SIG_DFL, true)) << target;
  }
  // Hard-linked, the old file would be written in place: not a byte of it
  // is changed.
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(read_file(dir.path("other")), kOld);
  EXPECT_EQ(names_in(dir.dir), (std::vector<std::string>{"other", "out.pgm"}));
  free_GRID(big);
}

// The handlers are the writer's only while its temporary exists.
TEST_F(Replace, SignalHandlersAreRestored) {
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction before_int {
  }, before_hup{};
  sigaction(SIGINT, &mine, &before_int);
  signal(SIGHUP, SIG_IGN);
  sigaction(SIGHUP, nullptr, &before_hup);
  write_file(dir.path("out.pgm"), kOld);
  EXPECT_TRUE(write(dir.path("out.pgm")));
  EXPECT_TRUE(write(dir.path("new.pgm")));
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGINT, &before_int, nullptr);
  signal(SIGHUP, SIG_DFL);
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

// Where nothing can be opened, the reason comes back and nothing is made.
// A name ending in "/" is a reason of its own unless a folder stands there:
// the kernel's errno would blame something else.
TEST_F(Replace, OpenFailuresGiveTheReason) {
  ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
  write_file(dir.path("file"), kOld);
  ASSERT_EQ(symlink("folder", dir.path("to-folder").c_str()), 0);
  ASSERT_EQ(symlink("file", dir.path("to-file").c_str()), 0);
  struct Case {
    std::string path;
    WRITE_ERROR error;
    int sys_errno;  // -1: whatever the kernel says
  };
  const Case cases[] = {
      {dir.path("no/such/folder/out.pgm"), WRITE_OPEN_FAILED, ENOENT},
      {dir.path("folder"), WRITE_OPEN_FAILED, EISDIR},
      {dir.path("folder/"), WRITE_OPEN_FAILED, EISDIR},
      {dir.path("to-folder/"), WRITE_OPEN_FAILED, EISDIR},
      {dir.path("file/out.pgm"), WRITE_OPEN_FAILED, ENOTDIR},
      {dir.path("absent.pgm/"), WRITE_NAME_ENDS_IN_SLASH, -1},
      {dir.path("file/"), WRITE_NAME_ENDS_IN_SLASH, -1},
      {dir.path("to-file/"), WRITE_NAME_ENDS_IN_SLASH, -1},
      {dir.path("no/such/"), WRITE_NAME_ENDS_IN_SLASH, -1},
      {"", WRITE_OPEN_FAILED, ENOENT},
  };
  for (const Case& c : cases) {
    WRITE_REPORT report{};
    EXPECT_FALSE(write(c.path, &report)) << c.path;
    EXPECT_EQ(report.error, c.error) << c.path;
    if (c.sys_errno >= 0) {
      EXPECT_EQ(report.sys_errno, c.sys_errno) << c.path;
    }
  }
  EXPECT_EQ(names_in(dir.dir),
            (std::vector<std::string>{"file", "folder", "to-file", "to-folder"}));
  EXPECT_TRUE(names_in(dir.path("folder")).empty());
}

// In an append-only folder (chattr +a) a name can be added but never
// removed or replaced: the way is chosen before anything is made there, so
// no temporary stays behind, whether the write works or fails.
TEST_F(Replace, AppendOnlyFolderKeepsNoTemporary) {
  const std::string folder = dir.path("log");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/out.pgm";
  write_file(path, kOld);
  int status = -1;
  capture("chattr +a '" + folder + "' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "chattr +a is refused here (not root, or the file system)";
  const ino_t old = stat_of(path).st_ino;
  GRID* big = large_grid();
  const bool failed = fails_past_size_limit(path, big, SIG_DFL, false);
  const std::vector<std::string> after_failure = names_in(folder);
  const std::string kept = read_file(path);
  const bool written = write(path);
  const bool made = write(folder + "/new.pgm");
  const std::vector<std::string> names = names_in(folder);
  capture("chattr -a '" + folder + "'");
  free_GRID(big);
  EXPECT_TRUE(failed);
  EXPECT_EQ(after_failure, std::vector<std::string>{"out.pgm"});
  EXPECT_EQ(kept, kOld);
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(stat_of(path).st_ino, old);  // in place
  EXPECT_TRUE(made);
  EXPECT_EQ(read_file(folder + "/new.pgm"), image);
  EXPECT_EQ(names, (std::vector<std::string>{"new.pgm", "out.pgm"}));
}

// What happens to the name while the new file is written: a file that
// appears at a new name is kept, and so is one that takes an old file's
// name; an old file that is removed leaves its name to the new one.
TEST_F(Replace, NameChangedWhileWriting) {
  struct Case {
    const char* name;
    bool existing;  // an old out.pgm is there at the start
    std::function<void(const std::string&)> meanwhile;
    FILE_ERROR error;
  };
  const auto put_theirs = [](const std::string& path) { write_file(path, "theirs"); };
  const Case cases[] = {
      {"new name taken", false, put_theirs, FILE_NAME_TAKEN},
      {"new name, untouched", false, [](const std::string&) {}, FILE_OK},
      {"old file removed", true, [](const std::string& path) { unlink(path.c_str()); }, FILE_OK},
      {"old file removed, another made", true,
       [&](const std::string& path) {
         unlink(path.c_str());
         put_theirs(path);
       },
       FILE_TARGET_REPLACED},
  };
  const std::string path = dir.path("out.pgm");
  for (const Case& c : cases) {
    unlink(path.c_str());
    if (c.existing) write_file(path, kOld);
    REPLACEMENT r;
    FILE_RESULT result{};
    ASSERT_TRUE(replace_begin(path.c_str(), 4, &r, &result)) << c.name;
    ASSERT_EQ(::write(r.fd, "new\n", 4), 4);
    c.meanwhile(path);
    EXPECT_EQ(replace_commit(&r, &result), c.error == FILE_OK) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(read_file(path), c.error == FILE_OK ? "new\n" : "theirs") << c.name;
    EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"}) << c.name;
  }
}

// In a sticky folder that everyone may write (as /tmp is), a file that
// neither the writer nor the folder's owner owns is refused, as the
// kernel's protected_regular refuses it, whatever this machine's setting;
// the writer's own files and the folder owner's are replaced as anywhere.
TEST_F(Replace, PlantedFileInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user need root to set up";
  const std::string shared = dir.path("shared");
  ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  const std::string path = shared + "/out.pgm";
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t file_owner;
    bool refused;
  } cases[] = {
      {01777, 0, kNobody, true},         // another user's file in /tmp
      {01770, 0, kNobody, true},         // writable by a group
      {01777, 0, 0, false},              // the writer's own
      {01777, kNobody, kNobody, false},  // the folder owner's
      {0777, 0, kNobody, false},         // not sticky: anyone may replace it anyway
      {01755, 0, kNobody, false},        // only the owner may write the folder
  };
  for (const Case& c : cases) {
    const std::string shown = std::to_string(c.folder_mode) + " " + std::to_string(c.folder_owner) +
                              " " + std::to_string(c.file_owner);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    unlink(path.c_str());
    write_file(path, kOld);
    ASSERT_EQ(chown(path.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    WRITE_REPORT report{};
    EXPECT_EQ(write(path, &report), !c.refused) << shown;
    EXPECT_EQ(read_file(path), c.refused ? kOld : image) << shown;
    if (c.refused) {
      EXPECT_EQ(report.error, WRITE_PLANTED) << shown;
      EXPECT_EQ(report.owner, c.file_owner) << shown;
      EXPECT_EQ(report.folder_owner, c.folder_owner) << shown;
    }
    EXPECT_EQ(stat_of(path).st_uid, c.file_owner) << shown;
    EXPECT_EQ(names_in(shared), std::vector<std::string>{"out.pgm"}) << shown;
  }
  // The run says so, and names the owner and the folder.
  ASSERT_EQ(chown(shared.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  std::vector<int> levels(12, 7);
  write_file(dir.path("in.pgm"), pgm_text(4, 3, levels));
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 shared/out.pgm\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.out, kOutput + kNoFile)) << r.out;
  EXPECT_EQ(r.err,
            "Nije moguće snimiti „shared/out.pgm“: datoteka pripada korisniku nobody (65534), a "
            "ne vama ni vlasniku mape „shared“ (root (0)), u koju smiju pisati i drugi, pa se u "
            "nju ne piše.\n");
  EXPECT_EQ(read_file(path), kOld);
  // Through a symbolic link the folder named is the one the link leads to.
  ASSERT_EQ(symlink("shared/out.pgm", dir.path("via.pgm").c_str()), 0);
  const RunResult linked = run_program(dir.dir, "in.pgm 1 0.3 via.pgm\n");
  EXPECT_EQ(linked.status, 1);
  char* folder = realpath(shared.c_str(), nullptr);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(linked.err,
            "Nije moguće snimiti „via.pgm“: datoteka pripada korisniku nobody (65534), a "
            "ne vama ni vlasniku mape „" +
                std::string(folder) +
                "“ (root (0)), u koju smiju pisati i drugi, pa se u nju ne piše.\n");
  free(folder);
  EXPECT_EQ(read_file(path), kOld);
  chmod(shared.c_str(), 0755);
}

// Another file renamed onto the old one's name at any moment of the commit
// is never overwritten by the image: it holds the name at the end, whether
// it came before the image took the name (it is swapped back, and the
// commit says so) or after. A look at the name followed by a rename would
// overwrite a file that came between the two. On tmpfs where there is one,
// so that the flush costs nothing and the moments are close together.
TEST_F(Replace, FileRenamedOntoTheNameDuringTheCommitIsKept) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the race needs a second CPU";
  char shm[] = "/dev/shm/obrada-race-XXXXXX";
  const bool on_tmpfs = mkdtemp(shm) != nullptr;
  const std::string folder = on_tmpfs ? std::string(shm) : dir.dir;
  // The folder on tmpfs goes however the test ends.
  struct Remove {
    std::string folder;
    ~Remove() {
      if (folder.empty()) return;
      for (const std::string& name : names_in(folder)) unlink((folder + "/" + name).c_str());
      rmdir(folder.c_str());
    }
  } remove{on_tmpfs ? folder : std::string()};
  const std::string path = folder + "/out.pgm";
  const std::string theirs = folder + "/theirs";
  using clock = std::chrono::steady_clock;
  // How long a commit takes, to spread the other file's moments over it.
  std::vector<clock::duration> takes;
  for (int i = 0; i < 20; i++) {
    write_file(path, kOld);
    REPLACEMENT r;
    ASSERT_TRUE(replace_begin(path.c_str(), 4, &r, nullptr));
    ASSERT_EQ(::write(r.fd, "new\n", 4), 4);
    const clock::time_point start = clock::now();
    ASSERT_TRUE(replace_commit(&r, nullptr));
    takes.push_back(clock::now() - start);
  }
  std::sort(takes.begin(), takes.end());
  const auto commit_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(takes[10]).count();
  std::mt19937 random(4099);
  std::uniform_int_distribution<long long> delay_ns(0, 2 * commit_ns);
  int kept_back = 0, after = 0, rounds = 0;
  const clock::time_point budget = clock::now() + std::chrono::seconds(10);
  for (; rounds < 4000 && clock::now() < budget; rounds++) {
    const std::string mark = "theirs " + std::to_string(rounds);
    write_file(path, kOld);
    write_file(theirs, mark);
    REPLACEMENT r;
    FILE_RESULT result{};
    ASSERT_TRUE(replace_begin(path.c_str(), 4, &r, &result));
    ASSERT_EQ(::write(r.fd, "new\n", 4), 4);
    std::atomic<bool> ready{false}, go{false};
    clock::time_point at;
    std::thread other([&] {
      ready.store(true);
      while (!go.load()) {
      }
      while (clock::now() < at) {
      }
      rename(theirs.c_str(), path.c_str());
    });
    while (!ready.load()) {
    }
    at = clock::now() + std::chrono::nanoseconds(delay_ns(random));
    go.store(true);
    const bool committed = replace_commit(&r, &result);
    other.join();
    ASSERT_EQ(read_file(path), mark)
        << "round " << rounds << ": the image overwrote the other file";
    if (committed) {
      after++;
    } else {
      ASSERT_EQ(result.error, FILE_TARGET_REPLACED) << "round " << rounds;
      kept_back++;
    }
    ASSERT_EQ(names_in(folder), std::vector<std::string>{"out.pgm"}) << "round " << rounds;
  }
  // Both orders came up, or the race proved little.
  EXPECT_GT(kept_back, 0) << rounds << " rounds, a commit takes " << commit_ns << " ns";
  EXPECT_GT(after, 0) << rounds << " rounds";
  printf("%d rounds: %d swapped back, %d after the image; a commit takes %lld ns\n", rounds,
         kept_back, after, static_cast<long long>(commit_ns));
}

}  // namespace
