// Line editing at a terminal: file-name completion on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_completion.hpp"
#include "test_util.hpp"

extern char** environ;

namespace {

// ---- Completion of a partly typed name ------------------------------------

class FileCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"slika.pgm", "sjena.pgm", "12.pgm", ".skriveno", "sub/a.pgm",
                             "utf/\xc4\x8d"
                             "aj.pgm",
                             "utf/\xc4\x87up.pgm"}) {
      const std::string path = dir.path(name);
      const size_t slash = std::string(name).find('/');
      if (slash != std::string::npos) mkdir(dir.path(std::string(name, slash)).c_str(), 0700);
      write_file(path, "P2\n1 1\n255\n0\n");
    }
    ASSERT_EQ(symlink("sub", dir.path("poveznica").c_str()), 0);
  }
  ScratchDir dir;
};

TEST_F(FileCompletion, AdditionAndMatches) {
  struct Case {
    const char* typed;  // after the scratch folder and its "/"
    const char* addition;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {"sl", "ika.pgm ", {"slika.pgm"}},
      {"slika.pgm", " ", {"slika.pgm"}},
      {"s", "", {"sjena.pgm", "slika.pgm", "sub/"}},
      {"su", "b/", {"sub/"}},
      {"sub/", "a.pgm ", {"a.pgm"}},
      {"pov", "eznica/", {"poveznica/"}},  // a link to a folder
      {"", "", {"12.pgm", "poveznica/", "sjena.pgm", "slika.pgm", "sub/", "utf/"}},
      {".", "skriveno ", {".skriveno"}},
      {"x", "", {}},
      // "č" and "ć" share their first byte; half a character is not added.
      {"utf/",
       "",
       {"\xc4\x87up.pgm",
        "\xc4\x8d"
        "aj.pgm"}},
      {"utf/\xc4\x8d",
       "aj.pgm ",
       {"\xc4\x8d"
        "aj.pgm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string typed = dir.dir + "/" + c.typed;
    COMPLETION completion;
    ASSERT_TRUE(complete_file_name(typed.data(), typed.size(), &completion));
    EXPECT_STREQ(completion.addition, c.addition);
    std::vector<std::string> matches(completion.matches, completion.matches + completion.count);
    EXPECT_EQ(matches, c.matches);
    free_completion(&completion);
  }
}

TEST_F(FileCompletion, OnlyTheTypedLengthCountsAndMissingFolderFails) {
  const std::string typed = dir.dir + "/slXXXX";
  COMPLETION completion;
  ASSERT_TRUE(complete_file_name(typed.data(), typed.size() - 4, &completion));
  EXPECT_STREQ(completion.addition, "ika.pgm ");
  free_completion(&completion);

  const std::string missing = dir.dir + "/nema/x";
  EXPECT_FALSE(complete_file_name(missing.data(), missing.size(), &completion));
  EXPECT_EQ(completion.count, 0u);
  EXPECT_EQ(completion.addition, nullptr);
}

}  // namespace
