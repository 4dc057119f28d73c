// Path answers the dialogue takes otherwise than they may have been meant,
// piped in: a name in quotes or with a backslash, a leading "~", a name
// with blanks given as words. The dialogue on standard output stays as it
// always was; standard error says how the answer was taken.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dialogue_texts.hpp"
#include "test_util.hpp"

namespace {

const std::string kImage = "P2\n5 3\n255\n0 17 33 101 255\n30 155 77 45 3\n125 33 40 210 99\n";
const std::string kOther = "P2\n1 1\n255\n7\n";

// The files every case finds; the two with blanks must come through every
// run unchanged.
void make_files(const ScratchDir& dir) {
  write_file(dir.path("in.pgm"), kImage);
  write_file(dir.path("with space.pgm"), kImage);
  mkdir(dir.path("dir").c_str(), 0755);
  write_file(dir.path("dir/a b c.pgm"), kImage);
  write_file(dir.path("my out.pgm"), kOther);
}

// The current user's name and home folder, for "~user/".
std::string user_field(bool home) {
  const passwd* entry = getpwuid(getuid());
  return entry ? (home ? entry->pw_dir : entry->pw_name) : "";
}

// `text` with @HOME@ as the run's HOME, @USER@ and @USERHOME@ as the user's.
std::string filled(std::string text, const std::string& home) {
  const std::pair<std::string, std::string> fields[] = {
      {"@HOME@", home}, {"@USERHOME@", user_field(true)}, {"@USER@", user_field(false)}};
  for (const auto& f : fields) {
    for (size_t at; (at = text.find(f.first)) != std::string::npos;)
      text.replace(at, f.first.size(), f.second);
  }
  return text;
}

struct PathCase {
  const char* name;
  std::string answers;  // @USER@ filled in
  std::string out;      // after the banner
  int status;
  std::string err;   // @HOME@, @USER@ and @USERHOME@ filled in
  const char* made;  // the file the image went to, or null
};
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class PathReasons : public ::testing::TestWithParam<PathCase> {};

// The run's HOME is the scratch folder, so that "~/" means it.
TEST_P(PathReasons, SaysHowTheAnswerWasTaken) {
  const PathCase& c = GetParam();
  ScratchDir dir;
  make_files(dir);
  const RunResult r =
      run_program(dir.dir, filled(c.answers, dir.dir), "export HOME='" + dir.dir + "'");
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, filled(c.err, dir.dir));
  if (c.made) {
    EXPECT_EQ(levels_of(dir.path(c.made)).size(), 15u) << c.made;
  }
  EXPECT_EQ(read_file(dir.path("with space.pgm")), kImage);
  EXPECT_EQ(read_file(dir.path("my out.pgm")), kOther);
}

PathCase refused(const char* name, const std::string& answers, const std::string& first,
                 const std::string& why) {
  return PathCase{name,
                  answers,
                  kNoImage,
                  1,
                  "Nije moguće učitati „" + first + "“: datoteka ne postoji (No such file or " +
                      "directory).\n" + why,
                  nullptr};
}

const std::string kBlank = " u odgovoru ne može sadržavati razmak";
const std::string kQuotes = ", a navodnici i „\\“ u odgovoru ostaju dio imena";

INSTANTIATE_TEST_SUITE_P(
    Input, PathReasons,
    ::testing::Values(
        refused("SingleQuotes", "'with space.pgm' 1 0.1 out.pgm\n", "'with",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „'with“.\n"),
        refused("DoubleQuotes", "\"with space.pgm\" 1 0.1 out.pgm\n", "\"with",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „\"with“.\n"),
        refused("Backslash", "with\\ space.pgm 1 0.1 out.pgm\n", "with\\",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „with\\“.\n"),
        refused("QuotedNameWithoutBlank", "'in.pgm' 1 0.1 out.pgm\n", "'in.pgm'",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „'in.pgm'“.\n"),
        refused("QuoteNotClosed", "'in.pgm 1 0.1 out.pgm\n", "'in.pgm",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „'in.pgm“.\n"),
        refused("QuotedNameOfNoFile", "'no such.pgm' 1 0.1 out.pgm\n", "'no",
                "Ime" + kBlank + kQuotes + ", pa je odgovor bio „'no“.\n"),
        // Words that name no file: nothing more than that the first is not
        // there.
        refused("WordsNamingNothing", "no such.pgm 1 0.1 out.pgm\n", "no", ""),
        refused("HomeNotExpanded", "~/in.pgm 1 0.1 out.pgm\n", "~/in.pgm",
                "Program ne zamjenjuje „~“ kućnom mapom, pa je put „~/in.pgm“ uzet doslovno; "
                "upišite puni put: @HOME@/in.pgm\n"),
        refused("UserHomeNotExpanded", "~@USER@/x.pgm 1 0.1 out.pgm\n", "~@USER@/x.pgm",
                "Program ne zamjenjuje „~@USER@“ kućnom mapom, pa je put „~@USER@/x.pgm“ uzet "
                "doslovno; upišite puni put: @USERHOME@/x.pgm\n"),
        refused("NoSuchUser", "~no-such-user-here/in.pgm 1 0.1 out.pgm\n",
                "~no-such-user-here/in.pgm",
                "Program ne zamjenjuje „~no-such-user-here“ kućnom mapom, pa je put "
                "„~no-such-user-here/in.pgm“ uzet doslovno (korisnika „no-such-user-here“ nema "
                "na ovom sustavu).\n")),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

const std::string kToOutput = kLoaded + kChoice + "\n1" + kCutoff + kOutput;

INSTANTIATE_TEST_SUITE_P(
    Output, PathReasons,
    ::testing::Values(
        // Quotes are no reason to refuse: the name is taken as it stands,
        // and the warning says so.
        PathCase{"Quoted", "in.pgm 1 0.1 'out.pgm'\n", kToOutput + kSaved, 0,
                 "Upozorenje: ime" + kBlank + kQuotes + ", pa se slika snima u „'out.pgm'“.\n",
                 "'out.pgm'"},
        PathCase{"BackslashAtTheEnd", "in.pgm 1 0.1 out.pgm\\\n", kToOutput + kSaved, 0,
                 "Upozorenje: ime" + kBlank + kQuotes + ", pa se slika snima u „out.pgm\\“.\n",
                 "out.pgm\\"},
        PathCase{"QuotedNameWithBlank", "in.pgm 1 0.1 'new name.pgm'\n", kToOutput + kSaved, 0,
                 "Upozorenje: ime" + kBlank + kQuotes + ", pa se slika snima u „'new“.\n", "'new"},
        PathCase{"HomeNotExpanded", "in.pgm 1 0.1 ~/out.pgm\n", kToOutput + kNoFile, 1,
                 "Nije moguće snimiti „~/out.pgm“: mapa ne postoji (No such file or "
                 "directory).\n"
                 "Program ne zamjenjuje „~“ kućnom mapom, pa je put „~/out.pgm“ uzet doslovno; "
                 "upišite puni put: @HOME@/out.pgm\n",
                 nullptr}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
