// What a replaced file keeps besides its owner and mode: its ACL and
// extended attributes, byte for byte, and no access the old file did not
// give; where they cannot be kept, the file is written in place. And the
// name must still hold the file that was looked at when the new one takes
// its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pgm.hpp"
#include "replace_file.hpp"
#include "test_util.hpp"

namespace {

constexpr char kOld[] = "P2\n1 1\n255\n7\n";
constexpr char kAcl[] = "system.posix_acl_access";

// The raw value of attribute `name` of `path`; "-" when it has none.
std::string attribute(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("-") : std::string(value, static_cast<size_t>(n));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs a set-up command; false when it failed.
bool shell(const std::string& command) {
  int status = 1;
  capture(command + " 2>/dev/null", &status);
  return status == 0;
}

class ReplaceMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("setfacl") || !have_program("setfattr")) {
      GTEST_SKIP() << "setfacl or setfattr is missing (scripts/setup --tests installs acl, attr)";
    }
    // ACLs and user attributes need a file system that keeps them.
    write_file(dir.path("probe"), "");
    if (!shell("setfacl -m u:" + std::to_string(kNobody) + ":r '" + dir.path("probe") + "'") ||
        !shell("setfattr -n user.probe -v 1 '" + dir.path("probe") + "'")) {
      GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
    }
    unlink(dir.path("probe").c_str());
    grid = grid_of(5, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    write_PGM(dir.path("expected").c_str(), grid, 'r', 1);
    image = read_file(dir.path("expected"));
    unlink(dir.path("expected").c_str());
  }
  void TearDown() override { free_GRID(grid); }

  GRID* grid = nullptr;
  std::string image;
  ScratchDir dir;
};

// Each row: how the old file is set up, and whether it may be replaced
// (a new inode) or must be written in place. Every attribute, the ACL
// first, and the mode must be what they were.
TEST_F(ReplaceMetadata, AclAndAttributesAreKept) {
  const std::string nobody = std::to_string(kNobody);
  struct ROW {
    const char* what;
    mode_t mode;
    std::string setup;  // run with the file's path appended
  };
  const ROW rows[] = {
      // The mask in the group bits must not become the group's right.
      {"ACL for another user", 0640, "setfacl -m u:" + nobody + ":rw"},
      {"ACL narrowing the group", 0660, "setfacl -m g::r,u:" + nobody + ":r"},
      {"user attribute", 0644, "setfattr -n user.comment -v 'snimljeno prije'"},
      {"ACL and attributes", 0600,
       "setfattr -n user.a -v 1 \"$f\" && setfattr -n user.b -v 2 \"$f\" && setfacl -m u:" +
           nobody + ":r"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.path("out.pgm");
    write_file(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    ASSERT_TRUE(shell("f='" + path + "'; " + row.setup + " \"$f\""));
    const std::string acl = attribute(path, kAcl);
    const std::string all = capture("getfattr -d -m - --absolute-names '" + path + "'");
    const mode_t mode = mode_of(path);
    const ino_t old = inode_of(path);
    ASSERT_TRUE(write_PGM(path.c_str(), grid, 'r', 1));
    EXPECT_NE(inode_of(path), old) << "written in place";
    EXPECT_EQ(read_file(path), image);
    EXPECT_EQ(attribute(path, kAcl), acl);
    EXPECT_EQ(capture("getfattr -d -m - --absolute-names '" + path + "'"), all);
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
    unlink(path.c_str());
  }
}

// A folder's default ACL gives a new file its access, as any create does;
// a replaced file without an ACL gets none from it.
TEST_F(ReplaceMetadata, DefaultAclOfTheFolder) {
  ASSERT_TRUE(shell("setfacl -d -m u:" + std::to_string(kNobody) + ":rw '" + dir.dir + "'"));
  const std::string fresh = dir.path("new.pgm");
  ASSERT_TRUE(write_PGM(fresh.c_str(), grid, 'r', 1));
  EXPECT_NE(attribute(fresh, kAcl), "-") << "a new file takes the folder's default ACL";

  const std::string path = dir.path("out.pgm");
  ASSERT_TRUE(shell("umask 077; printf '%s' '" + std::string(kOld) + "' > '" + path +
                    "' && setfacl -b '" + path + "'"));
  ASSERT_EQ(attribute(path, kAcl), "-");
  const mode_t mode = mode_of(path);
  ASSERT_TRUE(write_PGM(path.c_str(), grid, 'r', 1));
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(attribute(path, kAcl), "-") << "the replacement gained an ACL";
  EXPECT_EQ(mode_of(path), mode);
}

// An attribute this process may read but not set (a file capability needs
// CAP_SETFCAP): the replacement could not keep it, so the file is written
// in place, the same inode.
TEST_F(ReplaceMetadata, AttributeThatCannotBeSetMeansInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a file capability needs root";
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(dir.dir.c_str(), kNobody, kNobody), 0);
  // VFS_CAP_REVISION_2 with CAP_NET_RAW permitted and effective.
  const unsigned char capability[20] = {1, 0, 0, 2, 0, 0x20, 0, 0};
  ASSERT_EQ(setxattr(path.c_str(), "security.capability", capability, sizeof capability, 0), 0);
  const ino_t old = inode_of(path);
  EXPECT_EQ(as_nobody([&] { return write_PGM(path.c_str(), grid, 'r', 1); }), 0);
  EXPECT_EQ(inode_of(path), old);
  EXPECT_EQ(read_file(path), image);
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
}

// Another file put at the name while the image was being written: the
// image is not put over it, and the other file stays as it came.
TEST_F(ReplaceMetadata, TargetReplacedMeanwhileIsNotOverwritten) {
  const std::string path = dir.path("out.pgm");
  write_file(path, kOld);
  REPLACEMENT r;
  FILE_RESULT report{};
  ASSERT_TRUE(replace_begin(path.c_str(), 4, &r, &report));
  ASSERT_EQ(write(r.fd, "new\n", 4), 4);
  write_file(dir.path("other"), "theirs");
  ASSERT_EQ(rename(dir.path("other").c_str(), path.c_str()), 0);
  EXPECT_FALSE(replace_commit(&r, &report));
  EXPECT_EQ(report.error, FILE_TARGET_REPLACED);
  EXPECT_EQ(report.sys_errno, 0);
  EXPECT_EQ(read_file(path), "theirs");
  EXPECT_EQ(names_in(dir.dir), std::vector<std::string>{"out.pgm"});
}

}  // namespace
