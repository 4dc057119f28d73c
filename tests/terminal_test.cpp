// Line editing at a terminal: file-name completion on its own, then the built
// program run on a pseudo-terminal, typed at as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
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
#include <thread>
#include <utility>
#include <vector>

#include "dialogue_texts.hpp"
#include "file_completion.hpp"
#include "messages.hpp"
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

// Names that cannot be given as an answer (white space would end it, and a
// character shown as '?' would not be what the screen shows) are matches,
// counted as untaken, and never become part of the addition.
TEST(FileCompletionUntaken, NamesWithBlanksOrControlsAreNotAdded) {
  ScratchDir dir;
  for (const char* name : {"with space.pgm", "with_x.pgm", "ab c", "ab d", "esc\x1b[31m.pgm",
                           "bell\x07.pgm", "bad\x80.pgm", "tab\tx", "plain.pgm"}) {
    write_file(dir.path(name), "P2\n1 1\n255\n0\n");
  }
  ASSERT_EQ(mkdir(dir.path("my pics").c_str(), 0700), 0);
  struct Case {
    const char* typed;
    const char* addition;
    size_t count;
    size_t untaken;
  };
  const Case cases[] = {
      {"wi", "th", 2, 1},  // the shared part stops where a name can still be taken
      {"with", "", 2, 1},  // "with " would be the next shared byte
      {"with_", "x.pgm ", 1, 0}, {"a", "", 2, 2},  // "ab " is shared, and no match can be taken
      {"e", "", 1, 1},  // one match, but it cannot be shown: nothing inserted
      {"be", "", 1, 1},          {"ba", "", 1, 1},  // not UTF-8
      {"t", "", 1, 1},                              // a tab ends an answer too
      {"m", "", 1, 1},                              // a folder with a blank
      {"p", "lain.pgm ", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string typed = dir.dir + "/" + c.typed;
    COMPLETION completion;
    ASSERT_TRUE(complete_file_name(typed.data(), typed.size(), &completion));
    EXPECT_STREQ(completion.addition, c.addition);
    EXPECT_EQ(completion.count, c.count);
    EXPECT_EQ(completion.untaken, c.untaken);
    free_completion(&completion);
  }
}

// ---- The program on a pseudo-terminal -------------------------------------

const std::string kUp = "\x1b[A";
const std::string kCtrlA = "\x01";
const std::string kCtrlB = "\x02";
const std::string kCtrlD = "\x04";
const std::string kCtrlC = "\x03";

// Every wait on the program is bounded by this.
constexpr int kPatienceMs = 20000;

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The built program with a pseudo-terminal as its standard input, error and
// (unless `stdout_file` is given) output, and as its controlling terminal, so
// that it needs none from the test. Starts in `cwd` with TERM and LC_ALL as
// given and the rest of the environment inherited.
struct Pty {
  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty() {
    if (master >= 0) close(master);
    if (pid > 0 && !ended) {  // a test that stopped early
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  int master = -1;
  std::string bytes;   // everything the program put on the terminal
  std::string screen;  // the text of `bytes` (see shown_text)
  size_t seen = 0;     // how far `expect` has looked in `screen`
  int wait_status = 0;
  bool ended = false;
};

bool start(Pty* p, const std::string& cwd, const char* term, const char* locale,
           const std::string& stdout_file = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    const std::string v = *e;
    if (v.rfind("TERM=", 0) == 0 || v.rfind("LANG", 0) == 0 || v.rfind("LC_", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back(std::string("TERM=") + term);
  env.push_back(std::string("LC_ALL=") + locale);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(OBRADA_BIN), nullptr};
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  p->pid = forkpty(&p->master, nullptr, nullptr, &size);
  if (p->pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // Opened here, after forkpty has taken the descriptors 0 to 2, which a
    // test run with no standard input would otherwise hand out first.
    if (!stdout_file.empty()) {
      const int out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      close(out);
    }
    execve(OBRADA_BIN, argv, envp.data());
    _exit(127);
  }
  return p->pid > 0;
}

// The text that `bytes` put on a terminal, as far as these tests compare
// it: without escape sequences, BEL, and the "\r" before each line feed.
// Another release of libedit may set a mode (bracketed paste, the keypad)
// or clear to the end of the line where this one does not; what the user
// sees, the prompts and the echo of what was typed, is what must stay.
// A sequence cut off at the end is left out until the rest of it comes.
std::string shown_text(const std::string& bytes) {
  std::string text;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; i++) {
    const char c = bytes[i];
    if (c == '\r' || c == '\a') continue;
    if (c != '\x1b') {
      text += c;
      continue;
    }
    if (i + 1 == n) break;
    const char kind = bytes[++i];
    size_t j = i + 1;
    if (kind == '[') {
      // CSI: parameters and intermediates, then a final byte from @ to ~.
      while (j < n && !(bytes[j] >= '@' && bytes[j] <= '~')) j++;
    } else if (kind == ']') {
      // OSC: up to BEL, or ESC and a backslash.
      while (j < n && bytes[j] != '\a' &&
             !(bytes[j] == '\x1b' && j + 1 < n && bytes[j + 1] == '\\'))
        j++;
      if (j < n && bytes[j] == '\x1b') j++;
    } else {
      // Intermediates (a character set's "(" ...), then a final byte.
      j = i;
      while (j < n && bytes[j] >= ' ' && bytes[j] <= '/') j++;
    }
    i = j;  // the final byte, which the loop steps over, or the end
  }
  return text;
}

// The sequences a line editor may send around the text, and none of the
// text.
TEST(ShownText, SequencesAroundTheText) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[?2004hučitati: slika.pgm\r\n\x1b[?2004l", "učitati: slika.pgm\n"},
      {"a\x1b[Kb\x1b[1;31mc\x1b[0m", "abc"},
      {"\x1b]0;naslov\x07x\x1b]2;y\x1b\\z", "xz"},
      {"\x1b=\x1b>\x1b(Bok\x07", "ok"},
      {"cut\x1b[12", "cut"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.first), c.second) << c.second;
}

// Reads what the program writes until `until` holds or the time is up. False
// when the time runs out or the program has closed the terminal.
template <typename Until>
bool read_screen(Pty* p, Until until, long deadline) {
  while (!until()) {
    const long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd fd{p->master, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(p->master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // EIO: no process has the terminal open
    p->bytes.append(buffer, static_cast<size_t>(got));
    p->screen = shown_text(p->bytes);
  }
  return true;
}

// Waits for `text` to appear on the screen after what was expected before.
bool expect(Pty* p, const std::string& text) {
  size_t at = std::string::npos;
  const bool found = read_screen(
      p, [&] { return (at = p->screen.find(text, p->seen)) != std::string::npos; },
      now_ms() + kPatienceMs);
  if (found) p->seen = at + text.size();
  return found;
}

bool type(Pty* p, const std::string& keys) {
  return write(p->master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Reads the screen to its end and returns the exit status, or -1 when the
// program was ended by a signal or has not ended in time (it is killed then).
int finish(Pty* p) {
  const long deadline = now_ms() + kPatienceMs;
  read_screen(
      p, [] { return false; }, deadline);
  int raw = 0;
  pid_t done = 0;
  while ((done = waitpid(p->pid, &raw, WNOHANG)) == 0 && now_ms() < deadline) usleep(10000);
  if (done != p->pid) {
    kill(p->pid, SIGKILL);
    waitpid(p->pid, &raw, 0);
  }
  p->wait_status = raw;
  p->ended = true;
  return done == p->pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

const std::vector<int> kImage = {0, 17, 33, 101, 255, 301, 155, 77, 45, 3, 125, 333, 407, 510, 99};

// A prompt to wait for and the keys to type once it is on the screen.
using Steps = std::vector<std::pair<std::string, std::string>>;

class AtTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.path("slika.pgm"), pgm_text(5, 3, kImage));
    // What the same answers give through a pipe, to compare files with.
    ASSERT_EQ(run_program(dir.dir, "slika.pgm 1 0.3 low.pgm").status, 0);
    ASSERT_EQ(run_program(dir.dir, "slika.pgm 3 0.2 2 butterworth.pgm").status, 0);
  }

  // Starts the program and plays the steps; false when a prompt did not come.
  bool play(Pty* p, const Steps& steps, const char* term = "xterm", const char* locale = "C") {
    if (!start(p, dir.dir, term, locale)) return false;
    for (const auto& step : steps) {
      if (!expect(p, step.first)) {
        ADD_FAILURE() << "no " << step.first << " on the screen:\n" << p->screen;
        return false;
      }
      if (!type(p, step.second)) return false;
    }
    return true;
  }

  ScratchDir dir;
};

// Answers typed one at a time, each after its prompt: the screen is the
// transcript a pipe gives with each typed line where it was typed, and the file
// is the one a pipe gives. Under the C locale too, where the program reads
// the keys as UTF-8 anyway, and on a terminal that cannot move its cursor.
TEST_F(AtTerminal, WholeDialogueTypedLineByLine) {
  const std::pair<const char*, const char*> terminals[] = {{"xterm", "C"}, {"dumb", "C.UTF-8"}};
  for (const auto& t : terminals) {
    SCOPED_TRACE(std::string(t.first) + " " + t.second);
    unlink(dir.path("out.pgm").c_str());
    Pty p;
    const bool played = play(&p,
                             {{"učitati: ", "slika.pgm\r"},
                              {"butterworth): ", "3\r"},
                              {"frekvenciju: ", "0.2\r"},
                              {"3-max): ", "2\r"},
                              {"datoteka: ", "out.pgm\r"}},
                             t.first, t.second);
    EXPECT_TRUE(played);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(p.screen, kBanner + "slika.pgm\n" + kLoaded + kChoice + "3\n" + "\n3" + kCutoff +
                            "0.2\n" + kOrder + "2\n" + kOutput + "out.pgm\n" + kSaved);
    EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("butterworth.pgm")));
  }
}

// Tab completes at both questions for a file, lists the names when it cannot
// decide, and is an ordinary blank at the number questions: "1" and Tab
// there stays the answer 1, though a file 12.pgm is at hand.
TEST_F(AtTerminal, TabCompletesFileNamesAtTheFileQuestionsOnly) {
  write_file(dir.path("sjena.pgm"), "P2\n1 1\n255\n0\n");
  write_file(dir.path("12.pgm"), "P2\n1 1\n255\n0\n");
  ASSERT_EQ(mkdir(dir.path("izlaz").c_str(), 0700), 0);
  Pty p;
  const bool played = play(&p, {{"učitati: ", "s\t"},
                                {"sjena.pgm  slika.pgm", "l\t"},
                                {"ika.pgm ", "\r"},
                                {"butterworth): ", "1\t\r"},
                                {"\n1", ""},
                                {"frekvenciju: ", "0.3\r"},
                                {"datoteka: ", "iz\t"},
                                {"laz/", "out.pgm\r"}});
  EXPECT_TRUE(played);
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(read_file(dir.path("izlaz/out.pgm")), read_file(dir.path("low.pgm")));
}

// Arrow up brings back what was typed before in this run, and the line can
// be edited before Enter (Ctrl-D inside a line deletes a character).
TEST_F(AtTerminal, ArrowUpRecallsEarlierAnswers) {
  Pty p;
  const bool played = play(&p, {{"učitati: ", "slika.pgm\r"},
                                {"butterworth): ", "9\r"},
                                {"\n9" + kChoice, kUp + "\r"},  // 9 again
                                {"\n9" + kChoice, "12" + kCtrlB + kCtrlD + "\r"},
                                {"frekvenciju: ", "0.3\r"},
                                // Back past 0.3, 1 and 9 to slika.pgm, then an x before it.
                                {"datoteka: ", kUp + kUp + kUp + kUp + kCtrlA + "x\r"}});
  EXPECT_TRUE(played);
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(read_file(dir.path("xslika.pgm")), read_file(dir.path("low.pgm")));
}

// A change of the window's size while typing (SIGWINCH) does not end the
// input.
TEST_F(AtTerminal, WindowSizeChangeWhileTyping) {
  Pty p;
  ASSERT_TRUE(play(&p, {{"učitati: ", "sli"}, {"sli", ""}}));
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ASSERT_EQ(ioctl(p.master, TIOCSWINSZ, &size), 0);  // SIGWINCH to the program
  ASSERT_TRUE(type(&p, "ka.pgm 1 0.3 out.pgm\r"));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("low.pgm")));
}

// Answers typed ahead on one line are used one by one, and the prompts they
// answer are shown as without line editing. The refusal of the 4, on
// standard error, follows its prompt as it would through a pipe.
TEST_F(AtTerminal, SeveralAnswersOnOneLine) {
  Pty p;
  EXPECT_TRUE(play(&p, {{"učitati: ", "slika.pgm 4 1 0.3 out.pgm\r"}}));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(p.screen, kBanner + "slika.pgm 4 1 0.3 out.pgm\n" + kLoaded + kChoice +
                          "„4“ nije 1, 2 ni 3; upišite 1, 2 ili 3.\n" + "\n4" + kChoice + "\n1" +
                          kCutoff + kOutput + kSaved);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("low.pgm")));
}

// Enter on a line with no answer, empty or only blanks, leaves the question
// open: its prompt comes back on the new line, Tab after it still completes
// a file name, and the answers then typed give the file a pipe gives.
TEST_F(AtTerminal, LineWithNoAnswerShowsThePromptAgain) {
  Pty p;
  const bool played = play(&p, {{"učitati: ", "\r"},
                                {"učitati: ", "  \r"},
                                {"učitati: ", "sli\t"},
                                {"ka.pgm ", "\r"},
                                {"butterworth): ", "\r"},
                                {"butterworth): ", "1\r"},
                                {"frekvenciju: ", "\r"},
                                {"frekvenciju: ", "0.3\r"},
                                {"datoteka: ", "\r"},
                                {"datoteka: ", "out.pgm\r"}});
  EXPECT_TRUE(played);
  EXPECT_EQ(finish(&p), 0);
  // The prompts as they stand on their own line.
  const std::string input = kBanner.substr(kBanner.find("PGM datoteka"));
  const std::string choice = kChoice.substr(1), cutoff = kCutoff.substr(1),
                    output = kOutput.substr(1);
  EXPECT_EQ(p.screen, kBanner + "\n" + input + "  \n" + input + "slika.pgm \n" + kLoaded + kChoice +
                          "\n" + choice + "1\n" + "\n1" + kCutoff + "\n" + cutoff + "0.3\n" +
                          kOutput + "\n" + output + "out.pgm\n" + kSaved);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("low.pgm")));
}

// The line on standard error, which shares the terminal, after the end of
// the input at `prompt`.
std::string unanswered(const std::string& prompt) {
  return unanswered_message(prompt.c_str(), 0).text;
}

// Ctrl-D on an empty line at any prompt is the end of the input: the same
// line as at the end of piped input, and status 1. Nothing is shown for the
// Ctrl-D itself; standard error names the question.
TEST_F(AtTerminal, CtrlDEndsTheInputAtEveryPrompt) {
  struct Case {
    const char* name;
    Steps steps;
    std::string screen;
  };
  const Case cases[] = {
      {"InputPath",
       {{"učitati: ", kCtrlD}},
       kBanner + kEnd + unanswered("PGM datoteka za učitati")},
      {"Choice",
       {{"učitati: ", "slika.pgm\r"}, {"butterworth): ", kCtrlD}},
       kBanner + "slika.pgm\n" + kLoaded + kChoice + kEnd + unanswered(kChoice)},
      {"CutoffAfterTwoAnswersOnALine",
       {{"učitati: ", "slika.pgm 2\r"}, {"frekvenciju: ", kCtrlD}},
       kBanner + "slika.pgm 2\n" + kLoaded + kChoice + "\n2" + kCutoff + kEnd +
           unanswered(kCutoff)},
      {"Order",
       {{"učitati: ", "slika.pgm 3\r"}, {"frekvenciju: ", "0.2\r"}, {"3-max): ", kCtrlD}},
       kBanner + "slika.pgm 3\n" + kLoaded + kChoice + "\n3" + kCutoff + "0.2\n" + kOrder + kEnd +
           unanswered(kOrder)},
      {"OutputPath",
       {{"učitati: ", "slika.pgm 1 0.3\r"}, {"datoteka: ", kCtrlD}},
       kBanner + "slika.pgm 1 0.3\n" + kLoaded + kChoice + "\n1" + kCutoff + kOutput + kEnd +
           unanswered(kOutput)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty p;
    EXPECT_TRUE(play(&p, c.steps));
    EXPECT_EQ(finish(&p), 1);
    EXPECT_EQ(p.screen, c.screen);
  }
}

// Ctrl-C still ends the program, and the terminal is left as the shell
// needs it: in line mode, with echo.
TEST_F(AtTerminal, CtrlCLeavesTheTerminalInLineMode) {
  Pty p;
  ASSERT_TRUE(play(&p, {{"učitati: ", "sl\x03"}}));
  EXPECT_EQ(finish(&p), -1);
  EXPECT_TRUE(WIFSIGNALED(p.wait_status) && WTERMSIG(p.wait_status) == SIGINT);
  termios mode{};
  ASSERT_EQ(tcgetattr(p.master, &mode), 0);  // the other end's settings
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
}

// Standard output to a file: no line editing, and the file holds the
// transcript a pipe gives, byte for byte.
TEST_F(AtTerminal, OutputToAFileIsTheTranscriptOfAPipe) {
  Pty p;
  const std::string transcript = dir.path("transcript");
  ASSERT_TRUE(start(&p, dir.dir, "xterm", "C", transcript));
  ASSERT_TRUE(type(&p, "slika.pgm 1\r0.3 out.pgm\r"));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(read_file(transcript), run_program(dir.dir, "slika.pgm 1 0.3 piped.pgm").out);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("low.pgm")));
}

// ---- Names Tab does not insert, and "~" -------------------------------------

// Tab after "wit" lists "with space.pgm" in „…“, but inserts nothing:
// Enter then answers "wit". The name with no blank beside it is still
// completed.
TEST_F(AtTerminal, NameWithABlankIsListedNotInserted) {
  write_file(dir.path("with space.pgm"), pgm_text(5, 3, kImage));
  Pty p;
  EXPECT_TRUE(
      play(&p, {{"učitati: ", "wit\t"}, {"\n„with space.pgm“\n", ""}, {"učitati: wit", "\r"}}));
  EXPECT_EQ(finish(&p), 1);
  EXPECT_NE(p.screen.find("Nije moguće učitati „wit“"), std::string::npos) << p.screen;

  // With a name that can be taken beside it, Tab goes as far as both share
  // and then lists both.
  write_file(dir.path("with_x.pgm"), pgm_text(5, 3, kImage));
  Pty q;
  EXPECT_TRUE(play(&q, {{"učitati: ", "wi\t"},
                        {"with", "\t"},
                        {"„with space.pgm“  with_x.pgm\n", "_\t"},
                        {"with_x.pgm ", "1 0.3 out.pgm\r"}}));
  EXPECT_EQ(finish(&q), 0);
  EXPECT_EQ(read_file(dir.path("out.pgm")), read_file(dir.path("low.pgm")));
}

// "~/" and "~user/" become the home folder in the line at Tab, and
// completion goes on from there; the answer is then the real path.
TEST_F(AtTerminal, TabExpandsTheHomeFolder) {
  ScratchDir home;
  ASSERT_EQ(mkdir(home.path("slike").c_str(), 0700), 0);
  write_file(home.path("slike/krug.pgm"), pgm_text(5, 3, kImage));
  ScopedHome scoped(home.dir.c_str());
  Pty p;
  EXPECT_TRUE(play(&p, {{"učitati: ", "~/sl\t"},
                        {home.dir + "/slike/", "kr\t"},
                        {"krug.pgm ", "\r"},
                        {"butterworth): ", "1 0.3\r"},
                        {"datoteka: ", "~/o\t"},
                        {home.dir + "/o", "ut.pgm\r"}}));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(read_file(home.path("out.pgm")), read_file(dir.path("low.pgm")));

  // "~user/": the line may be redrawn by moving the cursor, so the answer
  // that reaches the dialogue shows the expansion.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  Pty q;
  EXPECT_TRUE(play(&q, {{"učitati: ", std::string("~") + user->pw_name + "/no-such-name\t\r"}}));
  EXPECT_EQ(finish(&q), 1);
  EXPECT_NE(q.screen.find("Nije moguće učitati „" + std::string(user->pw_dir) + "/no-such-name“"),
            std::string::npos)
      << q.screen;
}

// Names with controls or escape sequences are listed with those shown as
// '?', so that listing a folder cannot act on the terminal, and they are
// not inserted.
TEST_F(AtTerminal, NamesWithControlsAreListedSafely) {
  write_file(dir.path("esc\x1b[2J\x1b]0;naslov\x07.pgm"), "P2\n1 1\n255\n0\n");
  write_file(dir.path("esc\x9b"
                      "31m.pgm"),
             "P2\n1 1\n255\n0\n");
  Pty p;
  EXPECT_TRUE(
      play(&p, {{"učitati: ", "es\t"}, {"„esc?[2J?]0;naslov?.pgm“  „esc?31m.pgm“\n", "\r"}}));
  EXPECT_EQ(finish(&p), 1);
  EXPECT_EQ(p.bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(p.bytes.find("naslov\x07"), std::string::npos);
  EXPECT_EQ(p.bytes.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(p.bytes.find("\x9b"
                         "31m"),
            std::string::npos);
  EXPECT_NE(p.screen.find("Nije moguće učitati „es“"), std::string::npos) << p.screen;
}

}  // namespace

namespace {

// ---- A long run, with the line of its stages ------------------------------

// What a terminal leaves on its screen after `bytes`, line by line, trailing
// blanks left out: characters (UTF-8, a column each) replace what stands at
// the cursor; "\r" goes to the start of the line, "\n" to the start of the
// next one (the terminal's output mode adds the "\r"), a backspace one
// column back; "ESC [ K" erases to the end of the line, and other escape
// sequences (libedit's modes) change nothing that is kept here.
std::string final_screen(const std::string& bytes) {
  std::vector<std::vector<std::string>> lines(1);
  size_t row = 0, column = 0;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n' || c == '\b' || c == '\a') {
      if (c == '\n' && ++row == lines.size()) lines.emplace_back();
      if (c == '\r' || c == '\n') column = 0;
      if (c == '\b' && column > 0) column--;
      i++;
      continue;
    }
    if (c == '\x1b') {
      size_t j = i + 1;
      if (j < n && bytes[j] == '[') {
        j++;
        while (j < n && !(bytes[j] >= '@' && bytes[j] <= '~')) j++;
        if (j < n && bytes[j] == 'K' && j == i + 2 && lines[row].size() > column) {
          lines[row].resize(column);
        }
      } else if (j < n && bytes[j] == ']') {
        while (j < n && bytes[j] != '\a') j++;
      } else {
        while (j < n && bytes[j] >= ' ' && bytes[j] <= '/') j++;
      }
      i = j + 1;
      continue;
    }
    size_t length = 1;
    while (i + length < n && (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80) {
      length++;
    }
    std::vector<std::string>& line = lines[row];
    if (line.size() <= column) line.resize(column + 1, " ");
    line[column++] = bytes.substr(i, length);
    i += length;
  }
  std::string screen;
  for (const std::vector<std::string>& line : lines) {
    std::string text;
    for (const std::string& cell : line) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen += text + "\n";
  }
  return screen;
}

TEST(FinalScreen, WhatATerminalKeeps) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab\rc", "cb\n"},
      {"prompt: x\b \bY", "prompt: Y\n"},
      {"abc\b\b\x1b[K\r\nnext", "a\nnext\n"},
      {"abc\r\x1b[K", "\n"},
      {"\x1b[?2004hline\x1b[?2004l", "line\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(final_screen(c.first), c.second) << c.first;
}

// A 4096 x 4096 image, whose run takes seconds: the terminal shows the
// dialogue alone, with no line of its own for the long steps.
class AtTerminalLong : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef OBRADA_EMULATOR
    // The transforms of 4096 x 4096 take minutes there, far longer than
    // these tests wait for a prompt.
    GTEST_SKIP() << "the program runs under " OBRADA_EMULATOR
                    ", where a 4096 x 4096 run takes longer than the test waits";
#endif
    FILE* f = fopen(dir.path("big.pgm").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("P2\n4096 4096\n255\n", f);
    for (int i = 0; i < 4096 * 4096 / 16; i++) fputs("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", f);
    ASSERT_EQ(fclose(f), 0);
  }
  ScratchDir dir;
};

const std::string kBigLoaded = "\nPGM slika uspješno učitana:\n  širina = 4096\n  visina = 4096\n";
const std::string kForward = "Računam spektar…";
const std::string kBackward = "Računam izlaznu sliku…";

// The answers typed ahead on one line: the screen at the end is the one a
// short run leaves.
TEST_F(AtTerminalLong, StagesShownAndTakenBack) {
  Pty p;
  ASSERT_TRUE(start(&p, dir.dir, "xterm", "C"));
  ASSERT_TRUE(expect(&p, "učitati: "));
  ASSERT_TRUE(type(&p, "big.pgm 1 0.6 out.pgm\r"));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(p.bytes.find(kForward), std::string::npos) << p.bytes;
  EXPECT_EQ(p.bytes.find(kBackward), std::string::npos) << p.bytes;
  const std::string without = kBanner + "big.pgm 1 0.6 out.pgm\n" + kBigLoaded + kChoice + "\n1" +
                              kCutoff + kOutput + kSaved;
  EXPECT_EQ(final_screen(p.bytes), final_screen(without));
  EXPECT_TRUE(file_exists(dir.path("out.pgm")));
}

// Standard output to a file and standard error at the terminal: nothing
// but the typed answers on the terminal, and the file holds the dialogue
// alone, byte for byte.
TEST_F(AtTerminalLong, OutputToAFileHoldsTheDialogueAlone) {
  Pty p;
  const std::string transcript = dir.path("transcript");
  ASSERT_TRUE(start(&p, dir.dir, "xterm", "C", transcript));
  ASSERT_TRUE(type(&p, "big.pgm 1 0.6 out.pgm\r"));
  EXPECT_EQ(finish(&p), 0);
  EXPECT_EQ(p.bytes.find(kForward), std::string::npos) << p.bytes;
  EXPECT_EQ(final_screen(p.bytes), "big.pgm 1 0.6 out.pgm\n\n");
  EXPECT_EQ(read_file(transcript),
            kBanner + kBigLoaded + kChoice + "\n1" + kCutoff + kOutput + kSaved);
}

// Standard output down a pipe (a "| tee"): nothing but the typed answers on
// the terminal, and the pipe carries the dialogue byte for byte.
TEST_F(AtTerminalLong, NoLineWhenOutputGoesDownAPipe) {
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string carried;
  std::thread reader([&] {
    // Opened before the program's open for writing returns.
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t got;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
      carried.append(buffer, static_cast<size_t>(got));
    }
    if (fd >= 0) close(fd);
  });
  Pty p;
  const bool started = start(&p, dir.dir, "xterm", "C", fifo);
  if (!started) {
    // Let the reader go.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(type(&p, "big.pgm 1 0.6 out.pgm\r"));
  EXPECT_EQ(finish(&p), 0);
  reader.join();
  EXPECT_EQ(p.bytes.find(kForward), std::string::npos) << p.bytes;
  EXPECT_EQ(final_screen(p.bytes), "big.pgm 1 0.6 out.pgm\n\n");
  EXPECT_EQ(carried, kBanner + kBigLoaded + kChoice + "\n1" + kCutoff + kOutput + kSaved);
}

}  // namespace
