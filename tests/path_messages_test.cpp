// "~" expanded as a shell would, and the lines about path answers from
// hand-made looks: the cases a run of the program reaches only with an odd
// HOME or odd names.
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

TEST(ExpandHome, AsAShellReadsIt) {
  struct Case {
    const char* home;  // HOME
    const char* path;
    HOME_EXPANSION result;
    const char* expanded;
  };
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
    ASSERT_NE(user, nullptr);
    std::string folder = user->pw_dir;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    ScopedHome scoped("");
    const HOME_PATH from_database = expand_home("~/x", 3);
    EXPECT_EQ(from_database.result, HOME_EXPANDED);
    EXPECT_EQ(from_database.path, folder + "/x");
    ScopedHome unset(nullptr);
    EXPECT_EQ(expand_home("~/x", 3).path, folder + "/x");
  }
  const std::string long_home = "/" + std::string(PATH_MAX - 4, 'h');
  ScopedHome scoped(long_home.c_str());
  EXPECT_EQ(expand_home("~/x", 3).result, HOME_EXPANDED);  // PATH_MAX - 1 bytes
  const HOME_PATH home = expand_home("~/xy", 4);
  EXPECT_EQ(home.result, HOME_TOO_LONG);
  EXPECT_STREQ(home.path, "");
}

PATH_LOOK look(bool quoted, const char* found, const char* meant) {
  PATH_LOOK l{};
  l.quoted = quoted;
  strcpy(l.found, found);
  strcpy(l.meant, meant);
  return l;
}

TEST(PathWordsMessage, CommandsThatWorkOrNone) {
  struct Case {
    const char* name;
    PATH_LOOK look;
    const char* answer;
    std::string line;
  };
  const Case cases[] = {
      // ln would take a name that begins with '-' for an option.
      {"DashName", look(false, "-a b.pgm", ""), "-a",
       "Datoteka „-a b.pgm“ postoji, ali ime u odgovoru ne može sadržavati razmak, pa je odgovor "
       "bio samo „-a“; preimenujte datoteku ili napravite poveznicu bez razmaka: ln -s ./'-a "
       "b.pgm' ./-a_b.pgm\n"},
      // A command with a '?' for a control would not name the file.
      {"ControlInTheName", look(false, "a b\x1b.pgm", ""), "a",
       "Datoteka „a b?.pgm“ postoji, ali ime u odgovoru ne može sadržavati razmak, pa je odgovor "
       "bio samo „a“; preimenujte datoteku ili napravite poveznicu bez razmaka.\n"},
      // A quote in the name: the link's name has none, the command quotes it.
      {"QuoteInTheName", look(true, "it's here.pgm", "it's here.pgm"), "\"it's",
       "Datoteka „it's here.pgm“ postoji, ali ime u odgovoru ne može sadržavati razmak, a "
       "navodnici i „\\“ u odgovoru ostaju dio imena, pa je odgovor bio samo „\"it's“; "
       "preimenujte datoteku ili napravite poveznicu bez razmaka: ln -s 'it'\\''s here.pgm' "
       "it_s_here.pgm\n"},
      // The link goes in the current folder, named after the file alone.
      {"DeepPath", look(false, "/srv/moje slike/a b.pgm", ""), "/srv/moje",
       "Datoteka „/srv/moje slike/a b.pgm“ postoji, ali ime u odgovoru ne može sadržavati "
       "razmak, pa je odgovor bio samo „/srv/moje“; preimenujte datoteku ili napravite poveznicu "
       "bez razmaka: ln -s '/srv/moje slike/a b.pgm' a_b.pgm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_words_message(true, c.answer, &c.look).text, c.line);
  }
}

TEST(HomeNotExpandedMessage, EveryOutcome) {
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
  home.prefix_length = 4;
  EXPECT_STREQ(home_not_expanded_message("~a\x1b"
                                         "b/x",
                                         &home)
                   .text,
               "Program ne zamjenjuje „~a?b“ kućnom mapom, pa je put „~a?b/x“ uzet doslovno "
               "(korisnika „a?b“ nema na ovom sustavu).\n");
}

TEST(UntakenNamesMessage, OneOrManyBlanksOrHidden) {
  const std::string lead = "Tab ne upisuje ";
  const std::string blank = "ime u odgovoru ne može sadržavati razmak";
  const std::string hidden = " koji se ne mogu prikazati (prikazane kao „?“)";
  const std::string link = "; preimenujte datoteku ili napravite poveznicu bez razmaka";
  EXPECT_EQ(untaken_names_message(1, true, false, "sub/a b").text,
            lead + "ime u „…“: " + blank + link + ": ln -s 'sub/a b' a_b\n");
  EXPECT_EQ(untaken_names_message(2, true, false, nullptr).text,
            lead + "imena u „…“: " + blank + link + ".\n");
  EXPECT_EQ(untaken_names_message(1, false, true, nullptr).text,
            lead + "ime u „…“: sadrži znakove" + hidden + "; preimenujte datoteku.\n");
  EXPECT_EQ(untaken_names_message(3, false, true, nullptr).text,
            lead + "imena u „…“: sadrže znakove" + hidden + "; preimenujte datoteku.\n");
  EXPECT_EQ(untaken_names_message(2, true, true, "a b").text,
            lead + "imena u „…“: " + blank + ", a neka sadrže i znakove" + hidden + link +
                ": ln -s 'a b' a_b\n");
  EXPECT_EQ(untaken_names_message(1, true, true, nullptr).text,
            lead + "ime u „…“: " + blank + ", a ovo sadrži i znakove" + hidden + link + ".\n");
}

}  // namespace
