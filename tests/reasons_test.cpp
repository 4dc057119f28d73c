// The built program on files it cannot load or write, and on answers it
// reads in its own way: what it says on standard error, one line, while the
// dialogue on standard output stays as it always was.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "dialogue_texts.hpp"
#include "test_util.hpp"

namespace {

// Fifteen samples, the right number for 5 × 3. The good file and the files with only their header
// at fault share them, so a refusal of such a file can come from its header alone.
const std::string kSamples = "0 17 33 101 255\n30 155 77 45 3\n125 33 40 210 99\n";

// A socket bound at `path`, left there when its descriptor is closed.
void make_socket(const std::string& path) {
  // The braces zero the whole address, so the bytes after the copied path are zero when bind is
  // given the full size of the structure.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below takes the closing zero byte too. An ASSERT returns from
  // this function only: the caller goes on, with the test marked as failed.
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // An EXPECT, not an ASSERT, so that the descriptor is closed even when bind fails.
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Every file a case below names, made afresh for each case.
void make_files(const ScratchDir& dir) {
  // The names here are the ones the cases type as answers, so renaming a file means changing its
  // cases and the text they expect. The one at "in.pgm" is the plain image that the runs reaching
  // the output question load.
  make_socket(dir.path("sock"));
  write_file(dir.path("in.pgm"), "P2\n5 3\n255\n" + kSamples);
  mkdir(dir.path("slike").c_str(), 0755);
  write_file(dir.path("empty.pgm"), "");
  write_file(dir.path("raw.pgm"), "P5\n5 3\n255\n123456789012345");
  write_file(dir.path("bits.pbm"), "P1\n5 3\n10101\n01010\n10101\n");
  // The same picture as bits.pbm, one bit to a pixel and each row padded to a byte: 10101 becomes
  // 10101000, which is a8, and 01010 becomes 01010000, which is 50. Seven bytes of header and
  // three rows make the length of 10.
  write_file(dir.path("bits4.pbm"), std::string("P4\n5 3\n\xa8\x50\xa8", 10));
  write_file(dir.path("colour.ppm"), "P3\n1 1\n255\n255 0 0\n");
  write_file(dir.path("colour6.ppm"), "P6\n1 1\n255\n\xff\x10\x10");
  // The explicit length is needed because the text holds zero bytes: built from the literal alone,
  // the string would end at the first of them. The JPEG and TIFF files below are made in the same
  // way.
  write_file(dir.path("photo.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  write_file(dir.path("photo.jpg"), std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
  write_file(dir.path("anim.gif"), "GIF89a\x05\0\x03\0");
  mkdir(dir.path("dir.d").c_str(), 0755);
  // The folder has a dot in its name and the file has none, so a search for the extension over the
  // whole path would cut at the wrong place.
  write_file(dir.path("dir.d/scan"), std::string("II*\0\x08\0\0\0", 8));
  write_file(dir.path("notes.txt"), "hello, world\n");
  // No newline ends the comment and nothing follows it, so the file is over before any size is
  // given.
  write_file(dir.path("header.pgm"), "P2\n# only a comment");
  write_file(dir.path("size-words.pgm"), "P2\nfive three\n255\n" + kSamples);
  write_file(dir.path("zero.pgm"), "P2\n0 3\n255\n" + kSamples);
  // The size stands where the reader does not look for it: the line after the first one begins
  // with the samples 0 and 17.
  write_file(dir.path("one-line.pgm"), "P2 5 3 255\n" + kSamples);
  // Fifteen values need at least 29 bytes, a digit for each and 14 separators, and only six bytes
  // follow the header. This file is refused as too short for its size, unlike ends.pgm below.
  write_file(dir.path("short.pgm"), "P2\n5 3\n255\n1 2 3\n");
  write_file(dir.path("no-max.pgm"), "P2\n5 3\nmax\n" + kSamples);
  write_file(dir.path("bad-sample.pgm"), "P2\n5 3\n255\n0 1 2 3 4\n5 6 7 8 9\n10 1x 12 13 14\n");
  // Fourteen values of three digits take more bytes than fifteen short ones would, so the length
  // of the file does not give the lack away. The expected reason counts the values instead.
  write_file(dir.path("ends.pgm"),
             "P2\n5 3\n255\n100 100 100 100 100 100 100 100 100 100 "
             "100 100 100 100\n");
}

// One run of the program: the text given as its input and everything it must leave behind. Both
// output texts are compared whole, so an extra line on standard error fails a case, and an empty
// `err` demands silence.
struct ReasonCase {
  const char* name;
  std::string answers;
  std::string out;  // after the banner
  int status;
  std::string err;
};
// GoogleTest finds this by argument lookup and shows a failing case by its name. Without it the
// parameter would be printed as raw bytes.
void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

// The three instantiations below (Input, Output and Unanswered) all feed the one test body, so a
// new case needs only a new entry in a list.
class Reasons : public ::testing::TestWithParam<ReasonCase> {};

// Each case gets a folder of its own, since some runs write a file into it and must not see what
// another left. The three checks are EXPECTs, so a wrong message still shows what the status and
// the transcript were.
TEST_P(Reasons, OneLineOnStandardError) {
  const ReasonCase& c = GetParam();
  ScratchDir dir;
  make_files(dir);
  const RunResult r = run_program(dir.dir, c.answers);
  EXPECT_EQ(r.out, kBanner + c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

// Builds the case of an input file that is refused. The answers after the name are there but stay
// unused: the expected transcript goes from the banner straight to kNoImage, with no question
// about the filter.
ReasonCase refused(const char* name, const std::string& file, const std::string& reason) {
  return ReasonCase{name, file + " 1 0.1 out.pgm\n", kNoImage, 1,
                    "Nije moguće učitati „" + file + "“: " + reason + "\n"};
}

// A command follows this text and ends the line with no full stop after it, so it can be copied as
// it stands. OfferedCommandWorks cuts it out after "netpbm: ", so that wording has to stay.
const std::string kNotPlain =
    ", a program čita samo tekstni PGM (P2); pretvorite datoteku naredbom iz paketa netpbm: ";

// The last three cases are about how a name is shown. In "Controls" the two C1 controls and the
// direction override each become one '?', which gives x?2J?y?z; its literal is split because the 2
// would otherwise be read as part of the hex escape. In "NotUtf8" 10000 bytes shrink to 256 marks
// at each end. "PathOverCap" passes the 65536 byte limit and shows 40 bytes. The lambda names each
// test after its case, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Input, Reasons,
    ::testing::Values(
        refused("Missing", "absent.pgm", "datoteka ne postoji (No such file or directory)."),
        refused("PathThroughAFile", "in.pgm/x.pgm", "dio puta nije mapa (Not a directory)."),
        refused("Folder", "slike", "to je mapa, a ne datoteka."),
        refused("Empty", "empty.pgm", "datoteka je prazna."),
        refused("RawPgm", "raw.pgm",
                "to je binarni PGM (P5)" + kNotPlain + "pnmtoplainpnm raw.pgm > raw-p2.pgm"),
        refused("PlainPbm", "bits.pbm",
                "to je tekstni PBM (P1), crno-bijela slika" + kNotPlain +
                    "ppmtopgm bits.pbm | pnmtoplainpnm > bits-p2.pgm"),
        refused("RawPbm", "bits4.pbm",
                "to je binarni PBM (P4), crno-bijela slika" + kNotPlain +
                    "ppmtopgm bits4.pbm | pnmtoplainpnm > bits4-p2.pgm"),
        refused("PlainPpm", "colour.ppm",
                "to je tekstni PPM (P3), slika u boji" + kNotPlain +
                    "ppmtopgm colour.ppm | pnmtoplainpnm > colour-p2.pgm"),
        refused("RawPpm", "colour6.ppm",
                "to je binarni PPM (P6), slika u boji" + kNotPlain +
                    "ppmtopgm colour6.ppm | pnmtoplainpnm > colour6-p2.pgm"),
        refused("Png", "photo.png",
                "to je slika PNG" + kNotPlain +
                    "pngtopnm photo.png | ppmtopgm | pnmtoplainpnm > photo-p2.pgm"),
        refused("Jpeg", "photo.jpg",
                "to je slika JPEG" + kNotPlain +
                    "jpegtopnm photo.jpg | ppmtopgm | pnmtoplainpnm > photo-p2.pgm"),
        refused("Gif", "anim.gif",
                "to je slika GIF" + kNotPlain +
                    "giftopnm anim.gif | ppmtopgm | pnmtoplainpnm > anim-p2.pgm"),
        // The extension is the last dot's in the file's own name.
        refused("Tiff", "dir.d/scan",
                "to je slika TIFF" + kNotPlain +
                    "tifftopnm dir.d/scan | ppmtopgm | pnmtoplainpnm > dir.d/scan-p2.pgm"),
        refused("Text", "notes.txt",
                "ne počinje s „P2“ nego s „hello, w“, pa nije tekstni PGM (P2)."),
        refused("HeaderEnds", "header.pgm",
                "datoteka završava u zaglavlju, prije širine i visine."),
        refused("SizeInWords", "size-words.pgm",
                "redak iza „P2“ (i komentara) ne počinje dvama cijelim brojevima, širinom i "
                "visinom."),
        refused("ZeroWidth", "zero.pgm",
                "širina i visina moraju biti veće od nule, a zapisano je 0 × 3."),
        refused("HeaderOnFirstLine", "one-line.pgm",
                "zaglavlje je u prvom retku (iza „P2“ stoji i veličina 5 × 3), a program širinu "
                "i visinu čita iz sljedećeg retka, pa bi slika ispala pogrešna; napišite „P2“ "
                "sam u prvi redak, širinu i visinu u drugi, a najveću vrijednost u treći, ili "
                "neka to učini netpbm: pnmtoplainpnm one-line.pgm > one-line-p2.pgm"),
        refused("TooShort", "short.pgm",
                "datoteka je prekratka za 5 × 3 vrijednosti koje najavljuje zaglavlje."),
        refused("NoMaximum", "no-max.pgm",
                "najveća vrijednost (iza širine i visine) nedostaje ili nije cijeli broj."),
        refused("BadSample", "bad-sample.pgm",
                "12. od 15 vrijednosti (u 6. retku) nije cijeli broj."),
        refused("EndsEarly", "ends.pgm", "datoteka završava nakon 14 od 15 vrijednosti."),
        // What could act on the terminal, or is not UTF-8, is shown as '?'.
        ReasonCase{"Controls",
                   "x\xc2\x9b"
                   "2J\xc2\x85y\xe2\x80\xaez 1 0.1 out.pgm",
                   kNoImage, 1,
                   "Nije moguće učitati „x?2J?y?z“: datoteka ne postoji (No such file or "
                   "directory).\n"},
        ReasonCase{"NotUtf8", std::string(10000, '\x80') + " 1 0.1 out.pgm", kNoImage, 1,
                   "Nije moguće učitati „" + std::string(256, '?') + "…" + std::string(256, '?') +
                       "“: ime je predugo (File name too long).\n"},
        ReasonCase{"PathOverCap", std::string(70000, 'p') + " 1 0.1 out.pgm", kNoImage, 1,
                   "Nije moguće učitati sliku: ime koje počinje s „" + std::string(40, 'p') +
                       "…“ dulje je od 65536 bajtova.\n"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// The transcript of a run that loads its image, takes filter 1 and a cutoff, and asks for the
// output name. The choice shows up in the output after a newline, hence the "\n1".
const std::string kToOutput = kLoaded + kChoice + "\n1" + kCutoff + kOutput;

// All the cases give the same first three answers, so only the output name decides the result: a
// failure ends in kNoFile and status 1, a warning still in kSaved and status 0. In
// "SeveralWordsAfterTheName" the tab is shown as a space, and the blank and carriage return at the
// end are dropped. Words on a later line draw no warning.
INSTANTIATE_TEST_SUITE_P(
    Output, Reasons,
    ::testing::Values(
        ReasonCase{"MissingFolder", "in.pgm 1 0.1 no/such/out.pgm", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „no/such/out.pgm“: mapa ne postoji (No such file or "
                   "directory).\n"},
        ReasonCase{"Folder", "in.pgm 1 0.1 slike", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „slike“: to je mapa (Is a directory).\n"},
        // The kernel says EISDIR for a name ending in "/", folder or not.
        ReasonCase{"SlashAfterNothing", "in.pgm 1 0.1 o.pgm/", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „o.pgm/“: ime datoteke ne može završavati znakom „/“.\n"},
        ReasonCase{"SlashAfterAFile", "in.pgm 1 0.1 raw.pgm/", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „raw.pgm/“: ime datoteke ne može završavati znakom "
                   "„/“.\n"},
        ReasonCase{"SlashAfterAFolder", "in.pgm 1 0.1 slike/", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „slike/“: to je mapa (Is a directory).\n"},
        ReasonCase{"PathThroughAFile", "in.pgm 1 0.1 in.pgm/out.pgm", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „in.pgm/out.pgm“: dio puta nije mapa (Not a "
                   "directory).\n"},
        ReasonCase{"DiskFull", "in.pgm 1 0.1 /dev/full", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „/dev/full“: to je znakovni uređaj, a ne datoteka: disk je "
                   "pun (No space left on device).\n"},
        ReasonCase{"Socket", "in.pgm 1 0.1 sock", kToOutput + kNoFile, 1,
                   "Nije moguće snimiti „sock“: to je utičnica (socket), a ne datoteka.\n"},
        ReasonCase{"PathOverCap", "in.pgm 1 0.1 " + std::string(70000, 'o'), kToOutput + kNoFile, 1,
                   "Nije moguće snimiti sliku: ime koje počinje s „" + std::string(40, 'o') +
                       "…“ dulje je od 65536 bajtova.\n"},
        // The first word is the name, as always; the rest of the line is
        // named in a warning and the run succeeds.
        ReasonCase{"WordsAfterTheName", "in.pgm 1 0.1 my out.pgm\n", kToOutput + kSaved, 0,
                   "Upozorenje: ostatak retka „out.pgm“ nije upotrijebljen; ime datoteke ne može "
                   "sadržavati razmak, pa se slika snima u „my“.\n"},
        ReasonCase{"SeveralWordsAfterTheName", "in.pgm 1 0.1 moja  nova\tslika.pgm \r\n",
                   kToOutput + kSaved, 0,
                   "Upozorenje: ostatak retka „nova slika.pgm“ nije upotrijebljen; ime datoteke "
                   "ne može sadržavati razmak, pa se slika snima u „moja“.\n"},
        ReasonCase{"NameAloneOnItsLine", "in.pgm 1 0.1 out.pgm\nmore words\n", kToOutput + kSaved,
                   0, ""},
        ReasonCase{"BlanksAfterTheName", "in.pgm 1 0.1 out.pgm  \t \n", kToOutput + kSaved, 0, ""}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// The question is quoted without the colon and space that follow it on the screen.
std::string unanswered(const std::string& question) {
  return "Unos je završen, pa je pitanje „" + question + "“ ostalo bez odgovora.\n";
}

// Each input stops one question later than the one before, so every question meets the end of
// input once. "Choice" and "Cutoff" stop after a refused answer instead: the question then stands
// twice in the transcript, and the closing line is longer than unanswered() makes it.
INSTANTIATE_TEST_SUITE_P(
    Unanswered, Reasons,
    ::testing::Values(
        ReasonCase{"Path", "", kEnd, 1, unanswered("PGM datoteka za učitati")},
        // The refused answer is said as it comes and named again at the end.
        ReasonCase{"Choice", "in.pgm 7", kLoaded + kChoice + "\n7" + kChoice + kEnd, 1,
                   "„7“ nije 1, 2 ni 3; upišite 1, 2 ili 3.\nUnos je završen, pa je pitanje "
                   "„Unesite vrstu filtra (1-low | 2-high | 3-butterworth)“ ostalo bez "
                   "odgovora; prije toga odbijen je odgovor „7“ (nije 1, 2 ni 3).\n"},
        ReasonCase{"Cutoff", "in.pgm 2 x", kLoaded + kChoice + "\n2" + kCutoff + kCutoff + kEnd, 1,
                   "„x“ nije broj; upišite graničnu frekvenciju kao broj, npr. 0.5 ili 0,5.\nUnos "
                   "je završen, pa je pitanje „Unesite graničnu frekvenciju“ ostalo bez odgovora; "
                   "prije toga odbijen je odgovor „x“ (nije broj).\n"},
        ReasonCase{"Order", "in.pgm 3 0.5", kLoaded + kChoice + "\n3" + kCutoff + kOrder + kEnd, 1,
                   unanswered("Unesite jačinu zamagljenja (1-min | 2-avg | 3-max)")},
        ReasonCase{"OutputPath", "in.pgm 1 0.5", kToOutput + kEnd, 1,
                   unanswered("Ime izlazne PGM datoteka")}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// A decimal comma reads as the point would: the same transcript, and the
// same file as with the point. A refused answer is shown as it was typed.
TEST(DecimalCommaRun, SameAsThePoint) {
  // Only the comma run's messages are kept here, because a refused answer is quoted as typed: the
  // last pair would say „0,5“ in one run and „0.5“ in the other.
  struct Run {
    const char* comma;
    const char* point;
    const char* err;  // of the run with the comma
  };
  // In the last run "0,5" and "1,5,0" are both refused as the choice of filter, the second because
  // two commas make no number; then 1 is the choice and -0,1 the cutoff. The second run shows that
  // 2,7 is taken as a choice without complaint.
  const Run runs[] = {
      {"in.pgm 1 0,3 out.pgm", "in.pgm 1 0.3 out.pgm", ""},
      {"in.pgm 2,7 0,2 out.pgm", "in.pgm 2.7 0.2 out.pgm", ""},
      {"in.pgm 3 0,25 2 out.pgm", "in.pgm 3 0.25 2 out.pgm", ""},
      {"in.pgm 0,5 1,5,0 1 -0,1 out.pgm", "in.pgm 0.5 1,5,0 1 -0.1 out.pgm",
       "„0,5“ nije 1, 2 ni 3; upišite 1, 2 ili 3.\n„1,5,0“ nije broj; "
       "upišite 1, 2 ili 3.\n"
       // A low-pass below 0 keeps everything, and a line says so.
       "Napomena: niskopropusni filtar zadržao je 100,0 % energije slike osim srednje "
       "svjetline, pa je slika gotovo nepromijenjena; niskopropusni filtar na slici 5 × 3 "
       "uklanja to više što je granična frekvencija veća: nešto uz graničnu frekvenciju od 0, a "
       "više od srednje svjetline zadržava uz manju od 0,5206.\n"},
  };
  for (const Run& run : runs) {
    ScratchDir dir;
    make_files(dir);
    const RunResult comma = run_program(dir.dir, run.comma);
    // Read before the second run, which writes to the same name.
    const std::string comma_file = read_file(dir.path("out.pgm"));
    const RunResult point = run_program(dir.dir, run.point);
    EXPECT_EQ(comma.status, 0) << run.comma;
    EXPECT_EQ(comma.out, point.out) << run.comma;
    EXPECT_EQ(comma.err, run.err) << run.comma;
    EXPECT_EQ(comma_file, read_file(dir.path("out.pgm"))) << run.comma;
  }
  // The order is a whole number: a comma there is asked again, as before.
  ScratchDir dir;
  make_files(dir);
  // kOrder stands twice: "2,0" is refused there and the plain 2 is taken, while the "0,25" before
  // it was accepted at once.
  EXPECT_EQ(run_program(dir.dir, "in.pgm 3 0,25 2,0 2 out.pgm").out,
            kBanner + kLoaded + kChoice + "\n3" + kCutoff + kOrder + kOrder + kOutput + kSaved);
}

// The image is too large for the address space left: the reader says so.
TEST(ReasonsMemory, ImageTooLargeForMemory) {
#ifdef OBRADA_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs more address space than the cap leaves";
#else
  REQUIRE_ADDRESS_LIMIT(40000);
  ScratchDir dir;
  write_file(dir.path("big.pgm"), flat_pgm_text(2048, 2048, 7));
  // The limit is in KiB, so the program gets about 39 MiB of address space. The message asks for
  // 64 MiB, which is 2048 × 2048 samples at 16 bytes each, so the image cannot fit whatever else
  // is loaded.
  const RunResult r = run_program(dir.dir, "big.pgm 1 0.1 out.pgm", "ulimit -v 40000");
  EXPECT_EQ(r.out, kBanner + kNoImage);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Nije moguće učitati „big.pgm“: slika 2048 × 2048 ne stane u memoriju (treba 64 "
            "MiB).\n");
#endif
}

// The command each line offers for a netpbm file makes one the program
// loads.
TEST(ReasonsConvert, OfferedCommandWorks) {
  // Both programs are needed, since the bitmap and colour files go through ppmtopgm first.
  if (!have_program("pnmtoplainpnm") || !have_program("ppmtopgm")) {
    GTEST_SKIP() << "netpbm is not installed";
  }
  // The PNG, JPEG, GIF and TIFF files are left out: they hold only the first bytes of their
  // format, enough to be recognised but not to be converted.
  for (const char* file :
       {"raw.pgm", "bits.pbm", "bits4.pbm", "colour.ppm", "colour6.ppm", "one-line.pgm"}) {
    ScratchDir dir;
    make_files(dir);
    const RunResult refused = run_program(dir.dir, std::string(file) + " 1 -1 out.pgm");
    // The command ends the line, after "naredbom iz paketa netpbm: ", or
    // after "netpbm: " in a layout's reason.
    const size_t at = refused.err.find("netpbm: ") + 8;
    ASSERT_LT(at, refused.err.size()) << refused.err;
    // One less than the rest of the line, to leave out its newline.
    const std::string command = refused.err.substr(at, refused.err.size() - 1 - at);
    int status = -1;
    // The names in the command are relative, so it has to run in the scratch folder. A shell
    // reports the status of the last program in a pipe, so the run on the converted file below is
    // what checks the earlier stages.
    capture("cd '" + dir.dir + "' && " + command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command;
    // What follows the last "> " is the file the command makes: "pnmtoplainpnm raw.pgm >
    // raw-p2.pgm" gives raw-p2.pgm.
    const std::string converted = command.substr(command.rfind("> ") + 2);
    // A low-pass with a cutoff below 0 can draw a note on standard error, so that text is shown on
    // a failure but not compared.
    const RunResult r = run_program(dir.dir, converted + " 1 -1 out.pgm");
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    EXPECT_TRUE(file_exists(dir.path("out.pgm"))) << file;
  }
}

// A path of 4 KB, still one the system opens: the line quotes it
// shortened, and ends in the whole command, which converts the file.
TEST(ReasonsConvert, CommandForALongPath) {
  ScratchDir dir;
  make_files(dir);
  std::string folders;
  for (int i = 0; i < 20; i++) {
    // Each name stays under the usual limit of 255 bytes for one component, while twenty of them
    // with their slashes add up to 4020 bytes. The path grows by one folder per pass, so each
    // parent exists before its child is made.
    folders += std::string(200, 'd') + "/";
    ASSERT_EQ(mkdir((dir.dir + "/" + folders).c_str(), 0755), 0) << i;
  }
  // The 16 bytes leave room for the slash, the longer of the two file names (raw-p2.pgm) and the
  // closing zero. Past PATH_MAX the system would refuse the path, and the test would see another
  // reason.
  ASSERT_LT(dir.dir.size() + folders.size() + 16, size_t{PATH_MAX});
  const std::string path = folders + "raw.pgm";
  write_file(dir.path(path), read_file(dir.path("raw.pgm")));
  const RunResult r = run_program(dir.dir, path + " 1 0.1 out.pgm");
  EXPECT_EQ(r.out, kBanner + kNoImage);
  const std::string command = "pnmtoplainpnm " + path + " > " + folders + "raw-p2.pgm";
  // The quoted name keeps 256 bytes at each end, but the command must keep every byte or it would
  // name no file.
  EXPECT_EQ(r.err, "Nije moguće učitati „" + path.substr(0, 256) + "…" +
                       path.substr(path.size() - 256) + "“: to je binarni PGM (P5)" + kNotPlain +
                       command + "\n");
  // Placed after the checks of the message, so those run on machines without netpbm too.
  if (!have_program("pnmtoplainpnm")) GTEST_SKIP() << "netpbm is not installed";
  int status = -1;
  capture("cd '" + dir.dir + "' && " + command + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(run_program(dir.dir, folders + "raw-p2.pgm 1 0.1 out.pgm").status, 0);
}

// Reads the terminal's screen until it shows `text` (or, for an empty
// `text`, until the program has ended); false after ten seconds without it.
bool screen_shows(int master, std::string* screen, const std::string& text) {
  // Only polls that time out are counted, 100 ms each, so a program that keeps printing does not
  // use up the ten seconds.
  for (int waited = 0; waited < 10000;) {
    // The search covers all that was read since the start, not just the newest part. A text that
    // was already on the screen is therefore found at once, and a caller has to wait for one that
    // is new.
    if (!text.empty() && screen->find(text) != std::string::npos) return true;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) == 0) {
      waited += 100;
      continue;
    }
    char buf[4096];
    const ssize_t got = read(master, buf, sizeof buf);
    // The end of the program is a success only for a caller that waits for it; for one that waits
    // for a text, it means the text never came.
    if (got <= 0) return text.empty();  // EIO: the program has ended
    screen->append(buf, static_cast<size_t>(got));
  }
  return false;
}

// At a terminal the typed line goes through line editing; the words after
// the name are still all there and named, and a decimal comma still reads.
TEST(ReasonsAtTerminal, WordsAfterTheNameAndDecimalComma) {
  ScratchDir dir;
  make_files(dir);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  // The child leaves by _exit when something fails, so it neither runs the rest of the tests nor
  // removes the parent's scratch folder. Statuses 126 and 127 tell a failed chdir and a failed
  // exec apart.
  if (child == 0) {
    if (chdir(dir.dir.c_str()) != 0) _exit(126);
    // A dumb terminal cannot move its cursor freely, which helps to keep the text searched for
    // below in one piece. It is set before execl, which passes the environment on.
    setenv("TERM", "dumb", 1);
    execl(OBRADA_BIN, OBRADA_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  EXPECT_TRUE(screen_shows(master, &screen, "učitati: ")) << screen;
  ASSERT_EQ(write(master, "in.pgm 1 0,3\r", 14), 14);
  // The line just typed answers three questions at once, so the next one to wait for is the output
  // name. The first question also has the word "datoteka", but no colon after it.
  EXPECT_TRUE(screen_shows(master, &screen, "datoteka: ")) << screen;
  ASSERT_EQ(write(master, "my out.pgm\r", 12), 12);
  // Reads to the end of the output before the terminal is closed: closing it hangs up on the
  // program, and its last lines, the warning among them, would be lost.
  EXPECT_TRUE(screen_shows(master, &screen, "")) << screen;
  close(master);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << screen;
  EXPECT_NE(screen.find("Upozorenje: ostatak retka „out.pgm“ nije upotrijebljen; ime datoteke ne "
                        "može sadržavati razmak, pa se slika snima u „my“."),
            std::string::npos)
      << screen;
  // The first word alone became the file name, and nothing was written under the second.
  EXPECT_TRUE(file_exists(dir.path("my")));
  EXPECT_FALSE(file_exists(dir.path("out.pgm")));
  // "0,3" was taken at once: the cutoff was asked only once.
  const size_t asked = screen.find("frekvenciju: ");
  EXPECT_EQ(screen.find("frekvenciju: ", asked + 1), std::string::npos) << screen;
}

}  // namespace
