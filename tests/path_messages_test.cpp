// "~" expanded as a shell would, and the line about it: the cases a run of
// the program reaches only with an odd HOME or odd names.
#include "path_messages.hpp"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "path_answer.hpp"
#include "test_util.hpp"

namespace {

// Failure rows are held to an empty path as well as their result, so no half-built path is left
// beside a result other than HOME_EXPANDED.
TEST(ExpandHome, AsAShellReadsIt) {
  struct Case {
    const char* home;  // HOME
    const char* path;
    HOME_EXPANSION result;
    const char* expanded;
  };
  // HOME and the rest of the path meet in exactly one slash: "/home/ana/" gives no double slash,
  // and "/" gives "/slika.pgm", not "//slika.pgm".
  const Case cases[] = {
      {"/home/ana", "~/slika.pgm", HOME_EXPANDED, "/home/ana/slika.pgm"},
      {"/home/ana/", "~/slika.pgm", HOME_EXPANDED, "/home/ana/slika.pgm"},
      {"/", "~/slika.pgm", HOME_EXPANDED, "/slika.pgm"},
      {"/home/ana", "~/", HOME_EXPANDED, "/home/ana/"},
      {"/home/ana", "~root/x", HOME_EXPANDED, "/root/x"},  // the database, not HOME
      {"/home/ana", "~", HOME_NONE, ""},                   // no "/": a name
      {"/home/ana", "~ana", HOME_NONE, ""},
      {"/home/ana", "a~/x", HOME_NONE, ""},
      {"/home/ana", "~no-such-user-here/x", HOME_UNKNOWN_USER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + " " + c.path);
    // A named object, so that this row's HOME stays in force until the end of the loop body, past
    // the call below.
    ScopedHome scoped(c.home);
    const HOME_PATH home = expand_home(c.path, strlen(c.path));
    EXPECT_EQ(home.result, c.result);
    EXPECT_STREQ(home.path, c.expanded);
  }
}

TEST(ExpandHome, UnsetHomeIsTheUsersAndTooLongIsSaid) {
  {
    // An empty HOME counts as unset: the user database has the folder.
    const passwd* user = getpwuid(getuid());
    // getpwuid returns null for a user without an entry; stop here, before pw_dir is read.
    ASSERT_NE(user, nullptr);
    // Copied, because a later lookup may overwrite the entry getpwuid points to. Trailing slashes
    // are then dropped to match the joining rule: a folder of "/" becomes "", and the path
    // expected is "/x".
    std::string folder = user->pw_dir;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    ScopedHome scoped("");
    const HOME_PATH from_database = expand_home("~/x", 3);
    EXPECT_EQ(from_database.result, HOME_EXPANDED);
    EXPECT_EQ(from_database.path, folder + "/x");
    ScopedHome unset(nullptr);
    EXPECT_EQ(expand_home("~/x", 3).path, folder + "/x");
  }
  // The slash and PATH_MAX - 4 letters make PATH_MAX - 3 bytes. With PATH_MAX at 4096 that is
  // 4093: "/x" brings it to 4095, which leaves one byte for the terminating null.
  const std::string long_home = "/" + std::string(PATH_MAX - 4, 'h');
  ScopedHome scoped(long_home.c_str());
  EXPECT_EQ(expand_home("~/x", 3).result, HOME_EXPANDED);  // PATH_MAX - 1 bytes
  // One byte more makes PATH_MAX bytes without the null, the first length refused.
  const HOME_PATH home = expand_home("~/xy", 4);
  EXPECT_EQ(home.result, HOME_TOO_LONG);
  EXPECT_STREQ(home.path, "");
}

TEST(HomeNotExpandedMessage, EveryOutcome) {
  // Filled in by hand, so the wording is tested without expand_home or the machine's user
  // database.
  HOME_PATH home{};
  home.prefix_length = 1;
  home.result = HOME_UNKNOWN;
  EXPECT_STREQ(home_not_expanded_message("~/x", &home).text,
               "Program ne zamjenjuje „~“ kućnom mapom, pa je put „~/x“ uzet doslovno (kućna "
               "mapa nije poznata).\n");
  home.result = HOME_TOO_LONG;
  EXPECT_STREQ(home_not_expanded_message("~/x", &home).text,
               "Program ne zamjenjuje „~“ kućnom mapom, pa je put „~/x“ uzet doslovno (s kućnom "
               "mapom put bi bio predug).\n");
  // The user's name is outside text like any other.
  home.result = HOME_UNKNOWN_USER;
  // Counts the bytes of the path up to the slash: "~", "a", the escape byte and "b". The user
  // named in the message is the same prefix without its "~".
  home.prefix_length = 4;
  // The literal is split because a hex escape takes every hex digit after it: unsplit, "b" would
  // be read as part of \x1b.
  EXPECT_STREQ(home_not_expanded_message("~a\x1b"
                                         "b/x",
                                         &home)
                   .text,
               "Program ne zamjenjuje „~a?b“ kućnom mapom, pa je put „~a?b/x“ uzet doslovno "
               "(korisnika „a?b“ nema na ovom sustavu).\n");
}

}  // namespace
