// What a refused file is told by its first bytes, the command each reason
// then offers, and how a file name is quoted in it: by the functions, and
// by the built program run with a PATH of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion_hints.hpp"
#include "dialogue_texts.hpp"
#include "fake_tools.hpp"
#include "file_kinds.hpp"
#include "messages.hpp"
#include "test_util.hpp"

namespace {

// ---------------------------------------------------------------------------
// Kinds of file by their first bytes

TEST(FileKinds, ToldByTheirFirstBytes) {
  const struct {
    std::string head;
    const char* what;  // null: no kind
    CONVERSION conversion;
    const char* decoder;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "slika PNG", CONVERT_DECODE, "pngtopnm"},
      {"\xff\xd8\xff\xe0\0\x10JFIF\0", "slika JPEG", CONVERT_DECODE, "jpegtopnm"},
      {"\xff\xd8\xff\xdb", "slika JPEG", CONVERT_DECODE, "jpegtopnm"},
      {std::string("II*\0\x08\0\0\0", 8), "slika TIFF", CONVERT_DECODE, "tifftopnm"},
      {std::string("MM\0*\0\0\0\x08", 8), "slika TIFF", CONVERT_DECODE, "tifftopnm"},
      {"GIF89a\x05\0\x03\0", "slika GIF", CONVERT_DECODE, "giftopnm"},
      {std::string("BM~\0\0\0\0\0\0\0v\0\0\0(\0", 16), "slika BMP", CONVERT_DECODE, "bmptopnm"},
      {std::string("RIFF(\0\0\0WEBPVP8L", 16), "slika WebP", CONVERT_WEBP, "dwebp"},
      {std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), "programom gzip", CONVERT_UNPACK, "zcat"},
      {std::string("\xfd"
                   "7zXZ\0\0\x04",
                   8),
       "programom xz", CONVERT_UNPACK, "xz"},
      {"\x28\xb5\x2f\xfd\x24\x10", "programom zstd", CONVERT_UNPACK, "zstd"},
      {"P5\n3 2\n255\n", "binarni PGM (P5)", CONVERT_PLAIN, "pnmtoplainpnm"},
      {"P6\n1 1\n255\n", "binarni PPM (P6), slika u boji", CONVERT_GREY, "ppmtopgm"},
      // Near misses: text that begins with "BM", a RIFF file of another
      // form (sound), a magic cut short, netpbm's PAM, plain text.
      {"BMW i Audi, 2024.\n", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {std::string("RIFF$\0\0\0WAVEfmt ", 16), nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {"RIFF(\0\0\0WEB", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {"\x89PNG\r\n", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {"\x1f", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {"P7\nWIDTH 1\n", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
      {"hello, world\n", nullptr, CONVERT_PLAIN, "pnmtoplainpnm"},
  };
  for (const auto& c : cases) {
    const FILE_KIND* kind =
        file_kind(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
    if (!c.what) {
      EXPECT_EQ(kind, nullptr) << c.head;
      continue;
    }
    ASSERT_NE(kind, nullptr) << c.what;
    EXPECT_STREQ(kind->what, c.what);
    EXPECT_EQ(kind->conversion, c.conversion) << c.what;
    EXPECT_STREQ(kind->decoder, c.decoder) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Quoting a name in a command

TEST(ShellWord, BareQuotedOrEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"photo.png", "photo.png"},
      {"slike/č-1,2.pgm", "slike/č-1,2.pgm"},
      {"my photo.png", "'my photo.png'"},
      {"it's", "'it'\\''s'"},
      {"-x", "./-x"},
      {"-my x", "./'-my x'"},
      {"~x", "'~x'"},
      {"", "''"},
      {"a!b$c`d\\e", "'a!b$c`d\\e'"},
      // A byte that the line would show as '?' is named by its value.
      {"a\x01"
       "b",
       "$'a\\x01b'"},
      {"a\xff"
       "b",
       "$'a\\xffb'"},
      {"tab\there", "$'tab\\x09here'"},
      {"new\nline", "$'new\\x0aline'"},
      {"x\xe2\x80\xaey", "$'x\\xe2\\x80\\xaey'"},  // a right-to-left override
      {"x\xc2\x9b"
       "2J",
       "$'x\\xc2\\x9b2J'"},  // CSI as UTF-8
      // In $'...', a quote and a backslash are escaped, the rest stays.
      {"it's\x01!č\\", "$'it\\x27s\\x01!č\\\\'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_word(c.first), c.second) << c.second;
  EXPECT_EQ(shell_word("a\x01"
                       "b",
                       "-p2.pgm"),
            "$'a\\x01b-p2.pgm'");
  EXPECT_EQ(shell_word("my photo", "-p2.pgm"), "'my photo-p2.pgm'");
}

// The word names the very file: bash, given it, opens the file of that
// name, whatever bytes the name holds.
TEST(ShellWord, BashOpensTheNamedFile) {
  ScratchDir dir;
  const std::string names[] = {
      "a\x01"
      "b.pgm",
      "x\xff\xfe.pgm",
      "it's \x1b[31m!.pgm",
      "new\nline.pgm",
      "tab\t\\.pgm",
      "\xe2\x80\xae.pgm",
      "-dash.pgm",
      "plain.pgm",
  };
  int n = 0;
  for (const std::string& name : names) {
    const std::string contents = "file " + std::to_string(n++) + "\n";
    write_file(dir.path(name), contents);
    write_file(dir.path(".script"), "cd '" + dir.dir + "' && cat -- " + shell_word(name) + "\n");
    int status = -1;
    EXPECT_EQ(capture("bash '" + dir.path(".script") + "' 2>&1", &status), contents)
        << shell_word(name);
    EXPECT_EQ(status, 0);
    unlink(dir.path(name).c_str());
  }
}

// ---------------------------------------------------------------------------
// The line for a refused file

PGM_REPORT with_magic(const std::string& bytes) {
  PGM_REPORT r{};
  r.error = PGM_NOT_P2;
  r.magic_length = static_cast<uint32_t>(bytes.size() < 16 ? bytes.size() : 16);
  memcpy(r.magic, bytes.data(), r.magic_length);
  return r;
}

std::string reason(const char* path, const PGM_REPORT& r) {
  const std::string line = read_failure_message(path, &r).text;
  const std::string lead = std::string("Nije moguće učitati „") + path + "“: ";
  EXPECT_EQ(line.compare(0, lead.size(), lead), 0) << line;
  return line.substr(lead.size(), line.size() - lead.size() - 1);
}

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kWebp("RIFF(\0\0\0WEBPVP8L", 16);
const std::string kBmp("BM~\0\0\0\0\0\0\0v\0\0\0(\0", 16);
const std::string kPlain = ", a program čita samo tekstni PGM (P2); ";
const std::string kByNetpbm = "pretvorite datoteku naredbom iz paketa netpbm: ";

// The command for each kind, with the packages its programs come from.
TEST(ConversionHint, CommandAndItsPackages) {
  const struct {
    const char* path;
    std::string magic;
    std::string line;
  } cases[] = {
      {"a.png", kPng,
       "to je slika PNG" + kPlain + kByNetpbm +
           "pngtopnm a.png | ppmtopgm | pnmtoplainpnm > a-p2.pgm"},
      {"a.bmp", kBmp,
       "to je slika BMP" + kPlain + kByNetpbm +
           "bmptopnm a.bmp | ppmtopgm | pnmtoplainpnm > a-p2.pgm"},
      {"raw.pgm", "P5\n3 2\n255\n",
       "to je binarni PGM (P5)" + kPlain + kByNetpbm + "pnmtoplainpnm raw.pgm > raw-p2.pgm"},
      // WebP: dwebp, then netpbm.
      {"a.webp", kWebp,
       "to je slika WebP" + kPlain +
           "pretvorite datoteku naredbom iz paketa webp i netpbm: dwebp a.webp -ppm -o - | "
           "ppmtopgm | pnmtoplainpnm > a-p2.pgm"},
      // Compressed files are unpacked, whatever is inside; the name loses
      // the compressor's ending, or gets one of its own.
      {"a.pgm.gz", std::string("\x1f\x8b\x08\0", 4),
       "datoteka je sažeta programom gzip; raspakirajte je (pa učitajte raspakiranu) naredbom iz "
       "paketa gzip: zcat a.pgm.gz > a.pgm"},
      {"dir.d/scan", std::string("\x1f\x8b\x08\0", 4),
       "datoteka je sažeta programom gzip; raspakirajte je (pa učitajte raspakiranu) naredbom iz "
       "paketa gzip: zcat dir.d/scan > dir.d/scan-raspakirano"},
      {"a.pgm",
       std::string("\xfd"
                   "7zXZ\0",
                   6),
       "datoteka je sažeta programom xz; raspakirajte je (pa učitajte raspakiranu) naredbom iz "
       "paketa xz-utils: xz -dc a.pgm > a-raspakirano.pgm"},
      {".zst", "\x28\xb5\x2f\xfd",
       "datoteka je sažeta programom zstd; raspakirajte je (pa učitajte raspakiranu) naredbom iz "
       "paketa zstd: zstd -dc .zst > .zst-raspakirano"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.path, with_magic(c.magic)), c.line) << c.line;
}

// A pasted command never writes over a file that is there: the name it
// offers is one at which nothing is, not even a link that points nowhere.
TEST(ConversionHint, NamesNoFileThatIsThere) {
  ScratchDir dir;
  for (const char* name : {"keep.pgm", "two.pgm", "two-raspakirano.pgm", "scan-raspakirano",
                           "raw-p2.pgm", "raw-p2-2.pgm"}) {
    write_file(dir.path(name), "mine\n");
  }
  ASSERT_EQ(symlink("nowhere", dir.path("photo-p2.pgm").c_str()), 0);
  const std::string gz("\x1f\x8b\x08\0", 4);
  const std::string unpack =
      "datoteka je sažeta programom gzip; raspakirajte je (pa učitajte "
      "raspakiranu) naredbom iz paketa gzip: zcat ";
  const struct {
    std::string path;
    std::string magic;
    std::string line;
  } cases[] = {
      {dir.path("keep.pgm.gz"), gz,
       unpack + dir.path("keep.pgm.gz") + " > " + dir.path("keep-raspakirano.pgm")},
      {dir.path("two.pgm.gz"), gz,
       unpack + dir.path("two.pgm.gz") + " > " + dir.path("two-raspakirano-2.pgm")},
      {dir.path("scan"), gz, unpack + dir.path("scan") + " > " + dir.path("scan-raspakirano-2")},
      {dir.path("raw.pgm"), "P5\n3 2\n255\n",
       "to je binarni PGM (P5)" + kPlain + kByNetpbm + "pnmtoplainpnm " + dir.path("raw.pgm") +
           " > " + dir.path("raw-p2-3.pgm")},
      {dir.path("photo.png"), kPng,
       "to je slika PNG" + kPlain + kByNetpbm + "pngtopnm " + dir.path("photo.png") +
           " | ppmtopgm | pnmtoplainpnm > " + dir.path("photo-p2-2.pgm")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason(c.path.c_str(), with_magic(c.magic)), c.line);
  }
}

// ---------------------------------------------------------------------------
// The two layouts' reasons

PGM_REPORT layout(PGM_ERROR error, int32_t width, int32_t height, int32_t maximum,
                  bool ends_in_last_sample) {
  PGM_REPORT r{};
  r.error = error;
  r.width = width;
  r.height = height;
  r.maximum = maximum;
  r.count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  r.ends_in_last_sample = ends_in_last_sample;
  return r;
}

const std::string kOnSizeLine =
    "u retku sa širinom i visinom stoji i najveća vrijednost („70 46 255“), a program je čita "
    "tek iz sljedećeg retka, pa mu za sliku nedostaje jedna vrijednost; napišite najveću "
    "vrijednost u zaseban redak ili neka to učini netpbm";
const std::string kOneLine =
    "cijela slika stoji u prvom retku (iza „P2“ dolaze širina 3, visina 2, najveća vrijednost "
    "255 i sve vrijednosti slike), a program širinu i visinu čita tek iz drugog retka; napišite "
    "„P2“ sam u prvi redak, širinu i visinu u drugi, najveću vrijednost u treći, a vrijednosti "
    "ispod njih, ili neka to učini netpbm";

TEST(LayoutReason, SaysTheLayoutAndTheCommand) {
  const struct {
    PGM_REPORT report;
    std::string line;
  } cases[] = {
      {layout(PGM_MAXIMUM_ON_SIZE_LINE, 70, 46, 255, false),
       kOnSizeLine + ": pnmtoplainpnm in.pgm > in-p2.pgm"},
      {layout(PGM_MAXIMUM_ON_SIZE_LINE, 70, 46, 255, true),
       kOnSizeLine + ": (cat in.pgm; echo) | pnmtoplainpnm > in-p2.pgm"},
      {layout(PGM_ALL_ON_ONE_LINE, 3, 2, 255, false),
       kOneLine + ": pnmtoplainpnm in.pgm > in-p2.pgm"},
      {layout(PGM_ALL_ON_ONE_LINE, 3, 2, 255, true),
       kOneLine + ": (cat in.pgm; echo) | pnmtoplainpnm > in-p2.pgm"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason("in.pgm", c.report), c.line);
}

// ---------------------------------------------------------------------------
// The built program, with a PATH of its own

std::string refused_with(const ScratchDir& dir, const std::string& file, const std::string& path) {
  const RunResult r = run_program(dir.dir, file + " 1 0.1 out.pgm\n", with_path(path));
  EXPECT_EQ(r.out, kBanner + kNoImage) << file;
  EXPECT_EQ(r.status, 1) << file;
  return r.err;
}

// The command a line ends in: after "naredbom … : ", or after "netpbm: "
// in a layout's reason; without the line feed.
std::string offered_command(const std::string& err) {
  size_t at = err.find("naredbom");
  at = at != std::string::npos ? err.find(": ", at) + 2 : err.find("netpbm: ") + 8;
  EXPECT_LT(at, err.size()) << err;
  return at < err.size() ? err.substr(at, err.size() - 1 - at) : "";
}

// The line is the same whatever the run's PATH holds: netpbm's programs,
// a stand-in convert (a script), ImageMagick's convert as Debian links it,
// or nothing at all.
TEST(ConversionHintRun, TheSameLineWhateverThePathHolds) {
  ScratchDir dir;
  write_file(dir.path("a.png"), kPng);
  write_file(dir.path("a.gz"), std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
  write_file(dir.path("a.pgm"), "P2\n3 2 255\n1 2 3\n4 5 6\n");
  const std::string netpbm = dir.path(".netpbm"), stand_in = dir.path(".stand-in"),
                    imagemagick = dir.path(".imagemagick"), none = dir.path(".none");
  fake_programs(netpbm, kNetpbmPrograms);
  fake_programs(stand_in, {"convert"});
  fake_programs(imagemagick, {"convert-im6.q16"});
  ASSERT_EQ(symlink("convert-im6.q16", (imagemagick + "/convert").c_str()), 0);
  fake_programs(none, {});
  const struct {
    const char* file;
    std::string err;
  } cases[] = {
      {"a.png", "Nije moguće učitati „a.png“: to je slika PNG" + kPlain + kByNetpbm +
                    "pngtopnm a.png | ppmtopgm | pnmtoplainpnm > a-p2.pgm\n"},
      {"a.gz",
       "Nije moguće učitati „a.gz“: datoteka je sažeta programom gzip; raspakirajte je (pa "
       "učitajte raspakiranu) naredbom iz paketa gzip: zcat a.gz > a\n"},
      {"a.pgm",
       "Nije moguće učitati „a.pgm“: u retku sa širinom i visinom stoji i najveća vrijednost („3 "
       "2 255“), a program je čita tek iz sljedećeg retka, pa mu za sliku nedostaje jedna "
       "vrijednost; napišite najveću vrijednost u zaseban redak ili neka to učini netpbm: "
       "pnmtoplainpnm a.pgm > a-p2.pgm\n"},
  };
  for (const auto& c : cases) {
    for (const std::string& path :
         {netpbm, netpbm + ":" + imagemagick, imagemagick, stand_in, none}) {
      EXPECT_EQ(refused_with(dir, c.file, path), c.err) << c.file << " with " << path;
    }
  }
}

// The command a line offers, run through bash with the machine's own
// programs, makes a file the program loads: for each kind of picture and
// compressed file made here, and for the two layouts.
TEST(ConversionHintRun, OfferedCommandsWork) {
  for (const char* program :
       {"pnmtopng", "pnmtojpeg", "pamtotiff", "pamtogif", "ppmtobmp", "pngtopnm", "jpegtopnm",
        "tifftopnm", "giftopnm", "bmptopnm", "ppmtopgm", "pnmtoplainpnm", "gzip", "xz", "zstd"}) {
    if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
  }
  ScratchDir dir;
  const std::string grey = "P2\n3 2\n255\n10 20 30\n40 50 60\n";
  write_file(dir.path("grey.pgm"), grey);
  int status = -1;
  capture("exec 2>/dev/null; cd '" + dir.dir +
              "' && pnmtopng grey.pgm > p.png && pnmtojpeg grey.pgm > j.jpg && "
              "pamtotiff grey.pgm > t.tif && pamtogif grey.pgm > g.gif && "
              "ppmtobmp grey.pgm > b.bmp && gzip -c grey.pgm > z.pgm.gz && "
              "xz -c grey.pgm > x.pgm.xz && zstd -qc grey.pgm > s.pgm.zst 2>/dev/null",
          &status);
  ASSERT_EQ(status, 0);
  write_file(dir.path("size-line.pgm"), "P2\n3 2 255\n10 20 30\n40 50 60");
  write_file(dir.path("one-line.pgm"), "P2 3 2 255 10 20 30 40 50 60\n");
  std::vector<std::string> files = {"p.png",         "j.jpg",       "t.tif",    "g.gif",
                                    "b.bmp",         "z.pgm.gz",    "x.pgm.xz", "s.pgm.zst",
                                    "size-line.pgm", "one-line.pgm"};
  if (have_program("cwebp") && have_program("dwebp")) {
    capture("cd '" + dir.dir + "' && cwebp -quiet -lossless p.png -o w.webp", &status);
    ASSERT_EQ(status, 0);
    files.push_back("w.webp");
  }
  const char* path = getenv("PATH");
  for (const std::string& file : files) {
    const std::string err = refused_with(dir, file, path ? path : "/usr/bin:/bin");
    const std::string command = offered_command(err);
    write_file(dir.path(".script"), "exec 2>/dev/null\ncd '" + dir.dir + "' && " + command + "\n");
    capture("bash '" + dir.path(".script") + "'", &status);
    ASSERT_EQ(status, 0) << command;
    const std::string made = command.substr(command.rfind("> ") + 2);
    const RunResult r = run_program(dir.dir, made + " 1 -1 out.pgm\n");
    EXPECT_EQ(r.status, 0) << file << ": " << command << ": " << r.err;
    // Lossless kinds and the layouts give the image's own levels back.
    if (file != "j.jpg") {
      EXPECT_EQ(levels_of(dir.path(made)), (std::vector<int>{10, 20, 30, 40, 50, 60})) << file;
    }
  }
}

// With keep.pgm there, the command offered for keep.pgm.gz, pasted into
// bash, unpacks it beside keep.pgm and leaves keep.pgm as it was.
TEST(ConversionHintRun, PastedCommandKeepsTheFileThere) {
  if (!have_program("gzip")) GTEST_SKIP() << "gzip is not installed";
  ScratchDir dir;
  write_file(dir.path("keep.pgm"), "mine\n");
  write_file(dir.path("grey.pgm"), "P2\n3 2\n255\n10 20 30\n40 50 60\n");
  int status = -1;
  capture("cd '" + dir.dir + "' && gzip -c grey.pgm > keep.pgm.gz", &status);
  ASSERT_EQ(status, 0);
  const char* path = getenv("PATH");
  const std::string err = refused_with(dir, "keep.pgm.gz", path ? path : "/usr/bin:/bin");
  const std::string command = offered_command(err);
  EXPECT_EQ(command, "zcat keep.pgm.gz > keep-raspakirano.pgm");
  write_file(dir.path(".script"), "cd '" + dir.dir + "' && " + command + "\n");
  capture("bash '" + dir.path(".script") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << command;
  EXPECT_EQ(read_file(dir.path("keep.pgm")), "mine\n");
  EXPECT_EQ(levels_of(dir.path("keep-raspakirano.pgm")),
            (std::vector<int>{10, 20, 30, 40, 50, 60}));
}

// A name with a control byte, a byte that is not UTF-8 and a quote: the
// line shows them as '?', and the command it offers names the real file,
// so that bash runs it on that file.
TEST(ConversionHintRun, CommandNamesAFileWithOddBytes) {
  if (!have_program("pnmtoplainpnm")) GTEST_SKIP() << "netpbm is not installed";
  ScratchDir dir;
  const std::string name =
      "a\x01"
      "b\xff'c.pgm";
  write_file(dir.path(name), std::string("P5\n3 2\n255\n\x0a\x14\x1e\x28\x32\x3c", 17));
  const char* path = getenv("PATH");
  const std::string err = refused_with(dir, name, path ? path : "/usr/bin:/bin");
  EXPECT_EQ(err, "Nije moguće učitati „a?b?'c.pgm“: to je binarni PGM (P5)" + kPlain + kByNetpbm +
                     "pnmtoplainpnm $'a\\x01b\\xff\\x27c.pgm' > "
                     "$'a\\x01b\\xff\\x27c-p2.pgm'\n");
  const std::string command = offered_command(err);
  write_file(dir.path(".script"), "cd '" + dir.dir + "' && " + command + "\n");
  int status = -1;
  capture("bash '" + dir.path(".script") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << command;
  EXPECT_EQ(levels_of(dir.path("a\x01"
                               "b\xff'c-p2.pgm")),
            (std::vector<int>{10, 20, 30, 40, 50, 60}));
}

// Another user flips `convert` on the PATH between a program and a FIFO
// while obrada and obrada-spektar tell why a picture was refused: nothing
// the PATH names is looked at, so no run waits on the FIFO. Bounded: the
// runs stop early past the budget, and each is killed after 10 s.
TEST(PathRace, FlippingLinkHoldsNoRunUp) {
  if (geteuid() != 0) GTEST_SKIP() << "the race needs root to run the programs and nobody to race";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.dir.c_str(), 0755), 0);
  const std::string bin = dir.path("bin");
  fake_programs(bin, {"program"});
  ASSERT_EQ(mkfifo((bin + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(chown(bin.c_str(), kNobody, kNobody), 0);
  write_file(dir.path("a.png"), kPng);
  write_file(dir.path(".answers"), "a.png 1 0.1 out.pgm\n");
  const pid_t flipper = fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || chdir(bin.c_str()) != 0) _exit(1);
    for (;;) {
      for (const char* to : {"program", "fifo"}) {
        unlink("next");
        if (symlink(to, "next") == 0) rename("next", "convert");
      }
    }
  }
  const int kRuns = 300;
  const double kBudgetSeconds = 60;
  const double start = now_seconds();
  int runs = 0, hung = 0, failed = 0;
  const std::string env = "cd '" + dir.dir + "' && timeout -s KILL 10 env PATH='" + bin + "' ";
  while (runs < kRuns && now_seconds() - start < kBudgetSeconds) {
    const bool spektar = runs % 2 == 1;
    const std::string command =
        env + (spektar ? "'" SPEKTAR_BIN "' a.png out.pgm" : "'" OBRADA_BIN "' < .answers") +
        " > /dev/null 2> .reasons";
    const int raw = system(command.c_str());
    runs++;
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 137) {
      hung++;
    } else if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 1) {
      failed++;
    }
  }
  kill(flipper, SIGKILL);
  waitpid(flipper, nullptr, 0);
  EXPECT_EQ(hung, 0) << hung << " of " << runs << " runs hung";
  EXPECT_EQ(failed, 0) << failed << " of " << runs << " runs ended otherwise than with status 1";
  EXPECT_GE(runs, 20);
  printf("path race: %d runs, %d hung, %.1f s\n", runs, hung, now_seconds() - start);
}

}  // namespace
