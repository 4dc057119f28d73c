// The built program writing past a limit: the file size limit (ulimit -f),
// a full file system, too many symbolic links on the way. Each ends with
// "Pogreška u write_PGM!" and status 1, one line on standard error names
// the limit, and every old file is as it was, byte for byte, however the
// output was to be written (replaced, or in place under a second hard link
// or in a folder that takes no new file).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue_texts.hpp"
#include "test_util.hpp"

namespace {

constexpr gid_t kNogroup = 65534;

// 80 x 80 single-digit levels: about 13 KB to read, and about 26 KB written
// (four bytes a level), well past the limits below.
std::string input_image() {
  std::vector<int> levels;
  for (int i = 0; i < 80 * 80; i++) levels.push_back((i * 7 + i / 80 * 3) % 10);
  return pgm_text(80, 80, levels);
}

const std::string kOld = "P2\n3 2\n255\n9 8 7\n6 5 4\n";

// The file holds `bytes`; else says how long it is and where it differs,
// rather than showing a whole image.
void expect_bytes(const std::string& path, const std::string& bytes) {
  const std::string now = read_file(path);
  size_t at = 0;
  while (at < now.size() && at < bytes.size() && now[at] == bytes[at]) at++;
  EXPECT_TRUE(now == bytes) << path << ": " << now.size() << " bytes, not the " << bytes.size()
                            << " it held; they differ from byte " << at;
}

// The run failed in write_PGM and said so once on standard error, naming
// `path` and giving `gloss` as the reason (then the system's own words).
void expect_write_failure(int status, const std::string& out, const std::string& err,
                          const std::string& path, const std::string& gloss) {
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(ends_with(out, kOutput + kNoFile)) << out;
  const std::string lead = "Nije moguće snimiti „" + path + "“: " + gloss + " (";
  EXPECT_EQ(err.compare(0, lead.size(), lead), 0) << err;
  EXPECT_TRUE(ends_with(err, ").\n")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// ---------------------------------------------------------------------------
// The file size limit

struct SizeCase {
  const char* name;
  const char* target;  // the output path
  bool existing;       // an old out.pgm is there
  bool linked;         // out.pgm has a second name, other.pgm
};
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class SizeLimit : public ::testing::TestWithParam<SizeCase> {};

// The shell's limit is in blocks of 512 bytes (1024 in bash): 8 or 16 KiB,
// under the image either way. Past it the kernel sends SIGXFSZ, which must
// not end the program: the write fails with EFBIG instead.
TEST_P(SizeLimit, ImageLargerThanTheLimit) {
  const SizeCase& c = GetParam();
  ScratchDir dir;
  const std::string input = input_image();
  write_file(dir.path("in.pgm"), input);
  std::vector<std::string> names = {"in.pgm"};
  if (c.existing) {
    write_file(dir.path("out.pgm"), kOld);
    names.push_back("out.pgm");
  }
  if (c.linked) {
    ASSERT_EQ(link(dir.path("out.pgm").c_str(), dir.path("other.pgm").c_str()), 0);
    names = {"in.pgm", "other.pgm", "out.pgm"};
  }
  const ino_t old = inode_of(dir.path("out.pgm"));
  const RunResult r =
      run_program(dir.dir, "in.pgm 1 0.3 " + std::string(c.target) + "\n", "ulimit -f 16");
  expect_write_failure(r.status, r.out, r.err, c.target, "datoteka bi bila prevelika");
  expect_bytes(dir.path("in.pgm"), input);
  if (c.existing) {
    expect_bytes(dir.path("out.pgm"), kOld);
    EXPECT_EQ(inode_of(dir.path("out.pgm")), old);
  }
  if (c.linked) {
    expect_bytes(dir.path("other.pgm"), kOld);
    EXPECT_EQ(inode_of(dir.path("other.pgm")), old);
  }
  EXPECT_EQ(names_in(dir.dir), names);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SizeLimit,
                         ::testing::Values(SizeCase{"NewOutput", "out.pgm", false, false},
                                           SizeCase{"ExistingOutput", "out.pgm", true, false},
                                           SizeCase{"OutputIsInput", "in.pgm", false, false},
                                           SizeCase{"HardLinkedOutput", "out.pgm", true, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A full file system

// A small tmpfs of its own, unmounted at the end whatever happened.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mnt = dir.path("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    if (mount("obrada-test", mnt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") !=
        0) {
      GTEST_SKIP() << "no right to mount a tmpfs here (" << strerror(errno) << ")";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted && umount(mnt.c_str()) != 0) umount2(mnt.c_str(), MNT_DETACH);
  }

  // Takes every free byte of the tmpfs with one more file, "fill".
  void fill() {
    const int fd = open((mnt + "/fill").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (size_t n = block.size(); n > 0; n /= 2) {
      while (write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
      }
    }
    close(fd);
    // Not one byte more fits.
    const int probe = open((mnt + "/fill").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    errno = 0;
    EXPECT_EQ(write(probe, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(probe);
  }

  ScratchDir dir;
  std::string mnt;
  bool mounted = false;
};

// With a second name the file is written in place; the old bytes must
// still be there under both names when the new ones do not fit.
TEST_F(FullDisk, HardLinkedOutputKeepsTheOldBytes) {
  const std::string out = mnt + "/out.pgm";
  write_file(dir.path("in.pgm"), input_image());
  write_file(out, kOld);
  ASSERT_EQ(link(out.c_str(), (mnt + "/other.pgm").c_str()), 0);
  const ino_t old = inode_of(out);
  fill();
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 " + out + "\n");
  expect_write_failure(r.status, r.out, r.err, out, "disk je pun");
  expect_bytes(out, kOld);
  expect_bytes(mnt + "/other.pgm", kOld);
  EXPECT_EQ(inode_of(out), old);
  EXPECT_EQ(inode_of(mnt + "/other.pgm"), old);
  EXPECT_EQ(names_in(mnt), (std::vector<std::string>{"fill", "other.pgm", "out.pgm"}));
}

// Not root, in a folder of root's where only the file is the writer's to
// write: no new file can stand beside it, so it too is written in place.
TEST_F(FullDisk, InputRewrittenWhereNoNewFileMayBeMade) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder the writer may not write needs root to set up";
  ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
  const std::string input = input_image();
  const std::string in = mnt + "/in.pgm";
  write_file(in, input);
  ASSERT_EQ(chmod(in.c_str(), 0666), 0);
  fill();
  // The run's own files stay outside the full tmpfs, opened before the ids
  // are dropped.
  write_file(dir.path(".answers"), "in.pgm 1 0.3 in.pgm\n");
  const int in_fd = open(dir.path(".answers").c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = open(dir.path(".transcript").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err_fd = open(dir.path(".reasons").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_TRUE(in_fd >= 0 && out_fd >= 0 && err_fd >= 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(125);
    }
    if (chdir(mnt.c_str()) == 0) execl(OBRADA_BIN, OBRADA_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (status == 125) GTEST_SKIP() << "setresuid to nobody (65534) failed";
  ASSERT_EQ(access(mnt.c_str(), W_OK), 0);  // root, still
  expect_write_failure(status, read_file(dir.path(".transcript")), read_file(dir.path(".reasons")),
                       "in.pgm", "disk je pun");
  expect_bytes(in, input);
  EXPECT_EQ(names_in(mnt), (std::vector<std::string>{"fill", "in.pgm"}));
}

// ---------------------------------------------------------------------------
// A nearly full file system of each kind, on a loop device

// The file systems a written-in-place file must survive a full disk on:
// ext4 overwrites blocks where they are, XFS and Btrfs share blocks
// between files and may move them (copy on write), which a reservation in
// the file itself does not cover on Btrfs.
struct FileSystemCase {
  const char* name;
  const char* mkfs;  // the command, given the image's path
  const char* tool;  // the program it needs
};
void PrintTo(const FileSystemCase& c, std::ostream* os) {
  *os << c.name;
}

class NearlyFull : public ::testing::TestWithParam<FileSystemCase> {
 protected:
  void SetUp() override {
    const FileSystemCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
    if (access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices here";
    if (!have_program(c.tool)) GTEST_SKIP() << c.tool << " is missing (scripts/setup --tests)";
    // Sparse: only what the file system writes takes room. 320 MiB is
    // above the smallest XFS that mkfs.xfs makes.
    const std::string image = dir.path("fs.img");
    int status = -1;
    capture("truncate -s 320M '" + image + "' && " + c.mkfs + " '" + image + "' >/dev/null 2>&1",
            &status);
    ASSERT_EQ(status, 0) << c.mkfs;
    mnt = dir.path("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    const std::string said = capture("mount -o loop '" + image + "' '" + mnt + "' 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "cannot mount a loop device here: " << said;
    mounted = true;
    // A folder of its own: ext4 has lost+found beside it.
    work = mnt + "/w";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  }
  void TearDown() override {
    // The loop device goes with the mount (autoclear).
    if (mounted) capture("umount '" + mnt + "' || umount -l '" + mnt + "'");
  }

  // Takes all the free room with "fill", then gives `free` bytes of it
  // back, and waits until the file system counts them free again.
  void leave_free(uint64_t free) {
    const int fd = open((work + "/fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 20, 'f');
    for (size_t n = block.size(); n >= 4096; n /= 2) {
      while (write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
      }
    }
    ASSERT_EQ(fsync(fd), 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const off_t keep = st.st_size > static_cast<off_t>(free) ? st.st_size - free : 0;
    ASSERT_EQ(ftruncate(fd, keep), 0);
    ASSERT_EQ(fsync(fd), 0);
    ASSERT_EQ(syncfs(fd), 0);
    close(fd);
  }

  ScratchDir dir;
  std::string mnt;
  std::string work;
  bool mounted = false;
};

// The output has a second name, so it is written in place. At each level
// of free room around the image's size, both names hold the old file or
// the complete new one, never a mix, and a failure says the disk is full;
// with room enough the image is written.
TEST_P(NearlyFull, HardLinkedOutputIsOldOrNewAtEveryLevel) {
  // 500 x 500 levels: 1,016,759 bytes written, over an old file of
  // 400 x 400 (650,773 bytes), so that the file must grow too.
  std::vector<int> levels, other;
  for (int i = 0; i < 500 * 500; i++) levels.push_back((i * 7 + i / 500 * 3) % 256);
  for (int i = 0; i < 400 * 400; i++) other.push_back((i * 5 + i / 400 * 11) % 256);
  write_file(dir.path("in.pgm"), pgm_text(500, 500, levels));
  write_file(dir.path("old-in.pgm"), pgm_text(400, 400, other));
  ASSERT_EQ(run_program(dir.dir, "old-in.pgm 1 0.3 old.pgm\n").status, 0);
  ASSERT_EQ(run_program(dir.dir, "in.pgm 1 0.3 new.pgm\n").status, 0);
  const std::string old_bytes = read_file(dir.path("old.pgm"));
  const std::string new_bytes = read_file(dir.path("new.pgm"));
  ASSERT_NE(old_bytes, new_bytes);
  const uint64_t size = new_bytes.size();
  const std::string out = work + "/out.pgm";
  const std::string other_name = work + "/other.pgm";
  std::string tried;
  int written = 0;
  for (const uint64_t free : {size / 4, size / 2, size - 65536, size, size + 262144, 2 * size,
                              4 * size, 8 * size + (8u << 20)}) {
    unlink((work + "/fill").c_str());
    unlink(other_name.c_str());
    write_file(out, old_bytes);
    ASSERT_EQ(link(out.c_str(), other_name.c_str()), 0);
    leave_free(free);
    const ino_t old = inode_of(out);
    const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 " + out + "\n");
    const std::string now = read_file(out);
    const bool kept = now == old_bytes;
    tried += " " + std::to_string(free / 1024) + " KiB: " +
             (r.status == 0 ? "written"
              : kept        ? "kept"
                            : "MIXED") +
             ";";
    EXPECT_EQ(read_file(other_name), now) << free;
    EXPECT_EQ(inode_of(out), old) << free;
    if (r.status == 0) {
      written++;
      EXPECT_EQ(now, new_bytes) << free;
      EXPECT_EQ(r.err, "") << free;
    } else {
      expect_write_failure(r.status, r.out, r.err, out, "disk je pun");
      EXPECT_TRUE(kept) << free << " bytes free: the old file was changed";
    }
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"fill", "other.pgm", "out.pgm"})) << free;
  }
  EXPECT_GT(written, 0) << "not even the most room let the image be written";
  RecordProperty("levels", tried);
  printf("%s, image %llu bytes:%s\n", GetParam().name, static_cast<unsigned long long>(size),
         tried.c_str());
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NearlyFull,
                         ::testing::Values(FileSystemCase{"Btrfs", "mkfs.btrfs -q -f",
                                                          "mkfs.btrfs"},
                                           FileSystemCase{"Xfs", "mkfs.xfs -q -f", "mkfs.xfs"},
                                           FileSystemCase{"Ext4", "mkfs.ext4 -q -F", "mkfs.ext4"}),
                         [](const ::testing::TestParamInfo<FileSystemCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Too many symbolic links

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // name, text
  std::string target;                                      // the output path
};
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

// l0 -> l1 -> ... -> l(n-1) -> out.pgm
std::vector<std::pair<std::string, std::string>> chain(int n) {
  std::vector<std::pair<std::string, std::string>> links;
  for (int i = 0; i < n; i++) {
    links.push_back({"l" + std::to_string(i), i + 1 < n ? "l" + std::to_string(i + 1) : "out.pgm"});
  }
  return links;
}

class LinkLimit : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkLimit, TooManyLevelsOfLinks) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  write_file(dir.path("in.pgm"), input_image());
  write_file(dir.path("out.pgm"), kOld);
  for (const auto& l : c.links) {
    ASSERT_EQ(symlink(l.second.c_str(), dir.path(l.first).c_str()), 0) << l.first;
  }
  const std::vector<std::string> names = names_in(dir.dir);
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 " + c.target + "\n");
  expect_write_failure(r.status, r.out, r.err, c.target, "previše simboličkih poveznica");
  expect_bytes(dir.path("out.pgm"), kOld);
  EXPECT_EQ(names_in(dir.dir), names);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LinkLimit,
    ::testing::Values(LinkCase{"Loop", {{"a", "b"}, {"b", "a"}}, "a"},
                      LinkCase{"SelfLoop", {{"a", "a"}}, "a"},
                      LinkCase{"LoopOnTheWay", {{"x", "y"}, {"y", "x"}}, "x/out.pgm"},
                      // One more than the kernel follows.
                      LinkCase{"ChainOf41", chain(41), "l0"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// As many links as the kernel follows, and no more: the file at the end is
// replaced and the chain stays.
TEST(LinkLimitEdge, ChainOf40IsFollowed) {
  ScratchDir dir;
  write_file(dir.path("in.pgm"), input_image());
  write_file(dir.path("out.pgm"), kOld);
  for (const auto& l : chain(40))
    ASSERT_EQ(symlink(l.second.c_str(), dir.path(l.first).c_str()), 0);
  const std::vector<std::string> names = names_in(dir.dir);
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 l0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(run_program(dir.dir, "in.pgm 1 0.3 direct.pgm\n").status, 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("direct.pgm")));
  struct stat st {};
  EXPECT_TRUE(lstat(dir.path("l0").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  unlink(dir.path("direct.pgm").c_str());
  EXPECT_EQ(names_in(dir.dir), names);
}

}  // namespace
