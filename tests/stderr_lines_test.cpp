// The lines the dialogue says on standard error beside its transcript:
// refused answers, the end of the input after one, arguments, an output
// name of another format, a result with no contrast. End to end through
// the built program, then the pieces on their own.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "answers.hpp"
#include "dialogue_texts.hpp"
#include "filters.hpp"
#include "flat_result.hpp"
#include "refusals.hpp"
#include "test_util.hpp"
#include "warnings.hpp"

namespace {

const std::vector<int> kImage = {0, 17, 33, 101, 255, 301, 155, 77, 45, 3, 125, 333, 407, 510, 99};
const std::string kTail = kOutput + kSaved;
const std::string kLoadedSample = "\nPGM slika uspješno učitana:\n  širina = 96\n  visina = 64\n";
const std::string kLoaded4 = "\nPGM slika uspješno učitana:\n  širina = 4\n  visina = 4\n";

const std::string kChoiceTakes = "; upišite 1, 2 ili 3.\n";
const std::string kCutoffTakes = "; upišite graničnu frekvenciju kao broj, npr. 0.5 ili 0,5.\n";
const std::string kOrderTakes = "; upišite jačinu zamagljenja kao cijeli broj, npr. 1, 2 ili 3.\n";
const std::string kOrderZeroNote =
    "Napomena: Butterworthov filtar jačine 0 propušta polovicu svake frekvencije, pa je slika "
    "nakon rastezanja nepromijenjena; jačina 1 ili veća uklanja visoke frekvencije, to više što "
    "je granična frekvencija veća.\n";

struct StderrCase {
  const char* name;
  std::string answers;
  std::string transcript;  // after the banner: as the dialogue has always written it
  int status;
  std::string err;
};
void PrintTo(const StderrCase& c, std::ostream* os) {
  *os << c.name;
}

class StderrLines : public ::testing::TestWithParam<StderrCase> {
 protected:
  void SetUp() override {
    write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
    write_file(dir.path("flat.pgm"), pgm_text(5, 3, std::vector<int>(15, 7)));
    write_file(dir.path("one.pgm"), "P2\n1 1\n255\n200\n");
    // Rows 0, 10, 20, 30: nothing at the highest frequency (2, 2), the
    // one coefficient a high-pass at 0.01 keeps.
    std::vector<int> rows;
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) rows.push_back(10 * y);
    write_file(dir.path("rows.pgm"), pgm_text(4, 4, rows));
    write_file(dir.path("krug.pgm"), read_file(OBRADA_SAMPLE));
  }
  ScratchDir dir;
};

TEST_P(StderrLines, TranscriptAsBeforeAndTheLines) {
  const StderrCase& c = GetParam();
  const RunResult r = run_program(dir.dir, c.answers);
  EXPECT_EQ(r.out, kBanner + c.transcript);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

const std::string kLowFlat =
    "; niskopropusni filtar na slici 96 × 64 zadržava nešto uz graničnu frekvenciju manju od "
    "0,7071, a više od srednje svjetline uz manju od 0,6997.\n";

INSTANTIATE_TEST_SUITE_P(
    Refused, StderrLines,
    ::testing::Values(
        StderrCase{"ChoiceNotANumber", "in.pgm abc 2x nan 1 0.3 out.pgm",
                   kLoaded + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n1" +
                       kCutoff + kTail,
                   0,
                   "„abc“ nije broj" + kChoiceTakes + "„2x“ nije broj" + kChoiceTakes +
                       "„nan“ nije broj" + kChoiceTakes},
        StderrCase{"ChoiceNotOneToThree", "in.pgm 4 0.9 -1 3,5e0 1 0.1 2 out.pgm",
                   kLoaded + kChoice + "\n4" + kChoice + "\n0" + kChoice + "\n-1" + kChoice +
                       "\n3" + kCutoff + kOrder + kOrder + kTail,
                   0,
                   "„4“ nije 1, 2 ni 3" + kChoiceTakes + "„0.9“ nije 1, 2 ni 3" + kChoiceTakes +
                       "„-1“ nije 1, 2 ni 3" + kChoiceTakes +
                       // 3,5e0 is 3, taken; then 1 is the cutoff and 0.1 no order.
                       "„0.1“ nije cijeli broj" + kOrderTakes},
        StderrCase{"ChoiceOutOfRange", "in.pgm 1e10 -inf 2147483647 1 0.3 out.pgm",
                   kLoaded + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n1" +
                       kCutoff + kTail,
                   0,
                   "„1e10“ je izvan raspona 32-bitnog cijelog broja" + kChoiceTakes +
                       "„-inf“ je izvan raspona 32-bitnog cijelog broja" + kChoiceTakes +
                       // As a float, 2147483647 is 2^31.
                       "„2147483647“ je izvan raspona 32-bitnog cijelog broja" + kChoiceTakes},
        StderrCase{
            "ChoiceOverCapAndNul",
            "in.pgm 1." + std::string(kWordLimit, '0') + std::string(" 1\0x 1 0.3 out.pgm", 18),
            kLoaded + kChoice + "\n0" + kChoice + "\n0" + kChoice + "\n1" + kCutoff + kTail, 0,
            "Odgovor koji počinje s „1." + std::string(kShownAnswer - 2, '0') +
                "…“ dulji je od 65536 bajtova" + kChoiceTakes + "„1?x“ sadrži bajt 0" +
                kChoiceTakes},
        StderrCase{"CutoffNotANumber", "in.pgm 2 nula 0,5x -nan 0,2 out.pgm",
                   kLoaded + kChoice + "\n2" + kCutoff + kCutoff + kCutoff + kCutoff + kTail, 0,
                   "„nula“ nije broj" + kCutoffTakes + "„0,5x“ nije broj" + kCutoffTakes +
                       "„-nan“ nije broj" + kCutoffTakes},
        StderrCase{"Order", "in.pgm 3 0.3 2.5 2,5 dva 99999999999 -2147483649 -0 out.pgm",
                   kLoaded + kChoice + "\n3" + kCutoff + kOrder + kOrder + kOrder + kOrder +
                       kOrder + kOrder + kTail,
                   0,
                   "„2.5“ nije cijeli broj" + kOrderTakes + "„2,5“ nije cijeli broj" + kOrderTakes +
                       "„dva“ nije broj" + kOrderTakes +
                       "„99999999999“ je izvan raspona 32-bitnog cijelog broja (od -2147483648 do "
                       "2147483647)" +
                       kOrderTakes +
                       "„-2147483649“ je izvan raspona 32-bitnog cijelog broja (od -2147483648 do "
                       "2147483647)" +
                       kOrderTakes + kOrderZeroNote},
        // Bytes a terminal must not get are shown as '?'.
        StderrCase{"ShownSafely", "in.pgm \x1b[2J\xff 1 0.3 out.pgm",
                   kLoaded + kChoice + "\n0" + kChoice + "\n1" + kCutoff + kTail, 0,
                   "„?[2J?“ nije broj" + kChoiceTakes},
        // Blank lines in a pipe are white space, as they always were.
        StderrCase{"BlankLinesInAPipe", "in.pgm\n\n\n1\n \n0.3\n\nout.pgm\n",
                   kLoaded + kChoice + "\n1" + kCutoff + kTail, 0, ""}),
    [](const ::testing::TestParamInfo<StderrCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EndOfInput, StderrLines,
    ::testing::Values(
        // The answers in the wrong order: the path went to the cutoff.
        StderrCase{"AfterRefusalAtAnEarlierQuestion", "in.pgm 1 out.pgm 0.5",
                   kLoaded + kChoice + "\n1" + kCutoff + kCutoff + kOutput + kEnd, 1,
                   "„out.pgm“ nije broj" + kCutoffTakes +
                       "Unos je završen, pa je pitanje „Ime izlazne PGM datoteka“ ostalo bez "
                       "odgovora; prije toga odbijen je odgovor „out.pgm“ na pitanje „Unesite "
                       "graničnu frekvenciju“ (nije broj), pa su odgovori možda zadani pogrešnim "
                       "redom.\n"},
        StderrCase{
            "AfterRefusalAtTheSameQuestion", "in.pgm 3 0.5 dva",
            kLoaded + kChoice + "\n3" + kCutoff + kOrder + kOrder + kEnd, 1,
            "„dva“ nije broj" + kOrderTakes +
                "Unos je završen, pa je pitanje „Unesite jačinu zamagljenja (1-min | 2-avg | "
                "3-max)“ ostalo bez odgovora; prije toga odbijen je odgovor „dva“ (nije "
                "broj).\n"},
        // The last refusal counts, not the first.
        StderrCase{"LastRefusalNamed", "in.pgm 9 1 x 0.1",
                   kLoaded + kChoice + "\n9" + kChoice + "\n1" + kCutoff + kCutoff + kOutput + kEnd,
                   1,
                   "„9“ nije 1, 2 ni 3" + kChoiceTakes + "„x“ nije broj" + kCutoffTakes +
                       "Unos je završen, pa je pitanje „Ime izlazne PGM datoteka“ ostalo bez "
                       "odgovora; prije toga odbijen je odgovor „x“ na pitanje „Unesite graničnu "
                       "frekvenciju“ (nije broj), pa su odgovori možda zadani pogrešnim redom.\n"},
        StderrCase{"WithoutRefusal", "in.pgm 1", kLoaded + kChoice + "\n1" + kCutoff + kEnd, 1,
                   "Unos je završen, pa je pitanje „Unesite graničnu frekvenciju“ ostalo bez "
                   "odgovora.\n"}),
    [](const ::testing::TestParamInfo<StderrCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Written, StderrLines,
    ::testing::Values(
        StderrCase{"PngName", "in.pgm 1 0.3 out.png", kLoaded + kChoice + "\n1" + kCutoff + kTail,
                   0,
                   "Upozorenje: datoteka „out.png“ je tekstni PGM (P2), kakav program uvijek piše, "
                   "bez obzira na nastavak imena; u pravi PNG je pretvara naredba: pnmtopng "
                   "out.png > out.png.tmp && mv out.png.tmp out.png\n"},
        StderrCase{"TiffNameInCapitals", "in.pgm 1 0.3 Slika.TIFF",
                   kLoaded + kChoice + "\n1" + kCutoff + kTail, 0,
                   "Upozorenje: datoteka „Slika.TIFF“ je tekstni PGM (P2), kakav program uvijek "
                   "piše, bez obzira na nastavak imena; u pravi TIFF je pretvara naredba: "
                   "pnmtotiff Slika.TIFF > Slika.TIFF.tmp && mv Slika.TIFF.tmp Slika.TIFF\n"},
        StderrCase{"PgmAfterPng", "in.pgm 1 0.3 out.png.pgm",
                   kLoaded + kChoice + "\n1" + kCutoff + kTail, 0, ""},
        StderrCase{
            "LowPassRemovesAll", "krug.pgm 1 0.75 out.pgm",
            kLoadedSample + kChoice + "\n1" + kCutoff + kTail, 0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0" +
                kLowFlat},
        StderrCase{"LowPassKeepsTheMeanOnly", "krug.pgm 1 0.7 out.pgm",
                   kLoadedSample + kChoice + "\n1" + kCutoff + kTail, 0,
                   "Upozorenje: filtar je propustio samo srednju svjetlinu (nultu frekvenciju), pa "
                   "rezultat nema kontrasta i sve su razine snimljene slike 0" +
                       kLowFlat},
        StderrCase{"LowPassJustBelowTheNext", "krug.pgm 1 0.6997 out.pgm",
                   kLoadedSample + kChoice + "\n1" + kCutoff + kTail, 0, ""},
        StderrCase{
            "HighPassRemovesAll", "krug.pgm 2 0 out.pgm",
            kLoadedSample + kChoice + "\n2" + kCutoff + kTail, 0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; "
            "visokopropusni filtar zadržava nešto (najviše frekvencije) uz svaku graničnu "
            "frekvenciju veću od 0.\n"},
        // On odd sides a corner other than the zero frequency lies as far.
        StderrCase{
            "OddSizeLowPass", "in.pgm 1 0.6 out.pgm", kLoaded + kChoice + "\n1" + kCutoff + kTail,
            0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; "
            "niskopropusni filtar na slici 5 × 3 zadržava više od srednje svjetline uz graničnu "
            "frekvenciju manju od 0,5206.\n"},
        StderrCase{
            "ButterworthInfiniteCutoff", "in.pgm 3 inf 2 out.pgm",
            kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; "
            "Butterworthov filtar jačine 2 na slici 5 × 3 propušta barem polovicu najniže "
            "frekvencije osim srednje svjetline uz graničnu frekvenciju po apsolutnoj vrijednosti "
            "do "
            "0,5206.\n"},
        StderrCase{
            "ButterworthNegativeOrderZeroCutoff", "in.pgm 3 0 -1 out.pgm",
            kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; "
            "Butterworthov filtar jačine -1 propušta nešto uz svaku graničnu frekvenciju čija je "
            "apsolutna vrijednost veća od 2^-75 (oko 2,65e-23; kvadrat manje granične frekvencije "
            "u jednostrukoj preciznosti je 0).\n"},
        // 2^-75 squared is half the least single-precision number, and
        // rounds to 0: the same as a cutoff of 0.
        StderrCase{
            "ButterworthNegativeOrderTinyCutoff", "in.pgm 3 2.6469779e-23 -3 out.pgm",
            kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
            "Upozorenje: filtar je uklonio sve frekvencije, pa su sve razine snimljene slike 0; "
            "Butterworthov filtar jačine -3 propušta nešto uz svaku graničnu frekvenciju čija je "
            "apsolutna vrijednost veća od 2^-75 (oko 2,65e-23; kvadrat manje granične frekvencije "
            "u jednostrukoj preciznosti je 0).\n"},
        StderrCase{"ButterworthNegativeOrderCutoffAboveTheLimit", "in.pgm 3 2.65e-23 -3 out.pgm",
                   kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
                   "Napomena: Butterworthov filtar jačine -3 uklonio je 99,3 % energije slike "
                   "osim srednje svjetline, pa je od slike ostalo gotovo ništa; uz negativnu "
                   "jačinu on propušta to više što je granična frekvencija po apsolutnoj "
                   "vrijednosti veća.\n"},
        StderrCase{"FlatInput", "flat.pgm 1 0.1 out.pgm",
                   kLoaded + kChoice + "\n1" + kCutoff + kTail, 0,
                   "Upozorenje: rezultat nema kontrasta jer su svi uzorci ulazne slike jednaki, pa "
                   "su sve razine snimljene slike 0; to ne mijenja nijedan filtar.\n"},
        StderrCase{"FlatInputAndAllRemoved", "flat.pgm 2 0 out.pgm",
                   kLoaded + kChoice + "\n2" + kCutoff + kTail, 0,
                   "Upozorenje: rezultat nema kontrasta jer su svi uzorci ulazne slike jednaki, pa "
                   "su sve razine snimljene slike 0; to ne mijenja nijedan filtar.\n"},
        StderrCase{"OnlyRoundOffLeft", "rows.pgm 2 0.01 out.pgm",
                   kLoaded4 + kChoice + "\n2" + kCutoff + kTail, 0,
                   "Upozorenje: rezultat nema kontrasta: raspon koji je filtar ostavio, 0 razine "
                   "ulazne slike, nije veći od granice do koje na ovoj slici seže šum "
                   "zaokruživanja transformacija, 2,66e-13 razine, pa su sve razine snimljene "
                   "slike 0; slabiji kontrast od te granice program ne razlikuje od šuma.\n"},
        // Rows 0, 10, 20, 30 have nothing at d >= 0.6 but the mean.
        StderrCase{"ContrastKept", "rows.pgm 2 0.6 out.pgm",
                   kLoaded4 + kChoice + "\n2" + kCutoff + kTail, 0,
                   "Napomena: visokopropusni filtar zadržao je 100,0 % energije slike osim "
                   "srednje svjetline, pa je slika gotovo nepromijenjena; visokopropusni filtar "
                   "na slici 4 × 4 zadržava to više što je granična frekvencija veća: nešto uz "
                   "svaku veću od 0, a sve uz veću od 0,7072.\n"},
        // Filters that keep every coefficient: the energy after them differs
        // from the energy before by round-off alone, which must not take
        // the figure below 100,0 % (it did on this image, on some CPUs).
        StderrCase{"LowPassKeepsEverything", "in.pgm 1 -1 out.pgm",
                   kLoaded + kChoice + "\n1" + kCutoff + kTail, 0,
                   "Napomena: niskopropusni filtar zadržao je 100,0 % energije slike osim srednje "
                   "svjetline, pa je slika gotovo nepromijenjena; niskopropusni filtar na slici "
                   "5 × 3 uklanja to više što je granična frekvencija veća: nešto uz graničnu "
                   "frekvenciju od 0, a više od srednje svjetline zadržava uz manju od 0,5206.\n"},
        StderrCase{"HighPassKeepsEverything", "in.pgm 2 0.71 out.pgm",
                   kLoaded + kChoice + "\n2" + kCutoff + kTail, 0,
                   "Napomena: visokopropusni filtar zadržao je 100,0 % energije slike osim "
                   "srednje svjetline, pa je slika gotovo nepromijenjena; visokopropusni filtar "
                   "na slici 5 × 3 zadržava to više što je granična frekvencija veća: nešto uz "
                   "svaku veću od 0, a sve uz veću od 0,5207.\n"},
        StderrCase{"ButterworthAtZeroKeepsEverything", "in.pgm 3 0 2 out.pgm",
                   kLoaded + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
                   "Napomena: Butterworthov filtar jačine 2 zadržao je 100,0 % energije slike osim "
                   "srednje svjetline, pa je slika gotovo nepromijenjena; on na slici 5 × 3 "
                   "uklanja to više što je granična frekvencija po apsolutnoj vrijednosti veća, a "
                   "barem polovicu najniže frekvencije osim srednje svjetline propušta uz graničnu "
                   "frekvenciju po apsolutnoj vrijednosti do 0,5206.\n"},
        // A filter that leaves the picture almost as it was: one line, in the
        // terms of the flat-result lines. The cutoffs of the textbooks, the
        // other way round here.
        StderrCase{"LowPassKeptNearlyAll", "krug.pgm 1 0.3 out.pgm",
                   kLoadedSample + kChoice + "\n1" + kCutoff + kTail, 0,
                   "Napomena: niskopropusni filtar zadržao je 99,4 % energije slike osim srednje "
                   "svjetline, pa je slika gotovo nepromijenjena; niskopropusni filtar na slici "
                   "96 × 64 uklanja to više što je granična frekvencija veća: nešto uz graničnu "
                   "frekvenciju od 0, a više od srednje svjetline zadržava uz manju od 0,6997.\n"},
        StderrCase{"HighPassRemovedNearlyAll", "krug.pgm 2 0.3 out.pgm",
                   kLoadedSample + kChoice + "\n2" + kCutoff + kTail, 0,
                   "Napomena: visokopropusni filtar uklonio je 99,4 % energije slike osim srednje "
                   "svjetline, pa je od slike ostalo gotovo ništa; visokopropusni filtar na slici "
                   "96 × 64 zadržava to više što je granična frekvencija veća: nešto uz svaku veću "
                   "od 0, a sve uz veću od 0,7072.\n"},
        StderrCase{"ButterworthKeptNearlyAll", "krug.pgm 3 0.1 2 out.pgm",
                   kLoadedSample + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
                   "Napomena: Butterworthov filtar jačine 2 zadržao je 99,7 % energije slike osim "
                   "srednje svjetline, pa je slika gotovo nepromijenjena; on na slici 96 × 64 "
                   "uklanja to više što je granična frekvencija po apsolutnoj vrijednosti veća, a "
                   "barem polovicu najniže frekvencije osim srednje svjetline propušta uz graničnu "
                   "frekvenciju po apsolutnoj vrijednosti do 0,6997.\n"},
        StderrCase{"ButterworthNegativeRemovedNearlyAll", "krug.pgm 3 0.2 -2 out.pgm",
                   kLoadedSample + kChoice + "\n3" + kCutoff + kOrder + kTail, 0,
                   "Napomena: Butterworthov filtar jačine -2 uklonio je 99,8 % energije slike "
                   "osim srednje svjetline, pa je od slike ostalo gotovo ništa; uz negativnu "
                   "jačinu on propušta to više što je granična frekvencija po apsolutnoj "
                   "vrijednosti veća.\n"},
        // Filters that act give no line.
        StderrCase{"LowPassActs", "krug.pgm 1 0.5 out.pgm",
                   kLoadedSample + kChoice + "\n1" + kCutoff + kTail, 0, ""},
        StderrCase{"HighPassActs", "krug.pgm 2 0.5 out.pgm",
                   kLoadedSample + kChoice + "\n2" + kCutoff + kTail, 0, ""}),
    [](const ::testing::TestParamInfo<StderrCase>& info) { return std::string(info.param.name); });

// The built program with arguments, the answers piped in.
RunResult run_with_arguments(const std::string& cwd, const std::string& arguments,
                             const std::string& answers) {
  write_file(cwd + "/.answers", answers);
  const std::string command =
      "cd '" + cwd + "' && '" OBRADA_BIN "' " + arguments + " < .answers > .transcript 2> .reasons";
  const int raw = system(command.c_str());
  return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(cwd + "/.transcript"),
                   read_file(cwd + "/.reasons")};
}

// Arguments are named in one line before the dialogue, which runs as
// without them: the same transcript and status, the same file.
TEST(Arguments, OneLineThenTheDialogueAsWithout) {
  const std::pair<const char*, const char*> cases[] = {
      {"photo.pgm", "„photo.pgm“"},
      {"--help", "„--help“"},
      {"--version", "„--version“"},
      {"a b c", "„a“ i još 2"},
  };
  const std::string tail =
      "), nego odgovore čita sa standardnog ulaza, npr. printf 'photo.pgm 1 0.5 out.pgm\\n' | "
      "obrada; opis daje man obrada.\n";
  for (const std::string answers : {"in.pgm 1 0.1 out.pgm", "in.pgm 7", ""}) {
    ScratchDir dir;
    write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
    const RunResult plain = run_program(dir.dir, answers);
    const std::string plain_file =
        file_exists(dir.path("out.pgm")) ? read_file(dir.path("out.pgm")) : "";
    for (const auto& c : cases) {
      SCOPED_TRACE(answers + " | " + c.first);
      unlink(dir.path("out.pgm").c_str());
      const RunResult r = run_with_arguments(dir.dir, c.first, answers);
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.err, "Upozorenje: obrada ne prima argumente (zadano je " + std::string(c.second) +
                           tail + plain.err);
      EXPECT_EQ(file_exists(dir.path("out.pgm")) ? read_file(dir.path("out.pgm")) : "", plain_file);
    }
  }
}

// ---- The pieces -------------------------------------------------------------

// Each word names exactly its bytes when bash reads it back.
TEST(ShellWordInWarnings, QuotedOnlyAsNeededAndReadBackByBash) {
  const std::pair<std::string, std::string> cases[] = {
      {"out.png", "out.png"},
      {"slike/čaj.png", "slike/čaj.png"},
      {"my out.png", "'my out.png'"},
      {"it's.png", "'it'\\''s.png'"},
      {"~x.png", "'~x.png'"},
      {"-x.png", "./-x.png"},
      {"$HOME.png", "'$HOME.png'"},
      {"a\x01"
       "b.png",
       "$'a\\x01b.png'"},
      {"it's\x1b\\.png", "$'it\\x27s\\x1b\\\\.png'"},
      {"\xff\xfe.png", "$'\\xff\\xfe.png'"},
      {"\xe2\x80\xae"
       "gnp.exe",
       "$'\\xe2\\x80\\xaegnp.exe'"},  // right-to-left override
      {"č\x7f", "$'č\\x7f'"},
  };
  const bool bash = have_program("bash");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string word = shell_word(c.first);
    EXPECT_EQ(word, c.second);
    if (!bash) continue;
    ScratchDir dir;
    write_file(dir.path("cmd"), "printf '%s' " + word + " > " + dir.path("got") + "\n");
    ASSERT_EQ(system(("bash " + dir.path("cmd")).c_str()), 0);
    const std::string got = read_file(dir.path("got"));
    EXPECT_EQ(got, c.first[0] == '-' ? "./" + c.first : c.first);
  }
}

// Only ImageMagick writes WebP: the command is its convert, told both
// formats.
TEST(OtherFormatName, WebpByImageMagick) {
  const CONVERTER* webp = converter_for_name("a.webp");
  ASSERT_NE(webp, nullptr);
  EXPECT_EQ(other_format_name_message("a.webp", webp).text,
            std::string("Upozorenje: datoteka „a.webp“ je tekstni PGM (P2), kakav program uvijek "
                        "piše, bez obzira na nastavak imena; u pravi WebP je pretvara naredba: "
                        "convert pgm:a.webp webp:a.webp.tmp && mv a.webp.tmp a.webp\n"));
}

TEST(ConverterForName, ExtensionsWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"out.png", "pnmtopng"}, {"OUT.PNG", "pnmtopng"},  {"a.jpg", "pnmtojpeg"},
      {"a.JPEG", "pnmtojpeg"}, {"d/a.tif", "pnmtotiff"}, {"a.tiff", "pnmtotiff"},
      {"a.gif", "pamtogif"},   {"a.Bmp", "ppmtobmp"},    {"a.webp", "convert"},
      {"out.pgm", nullptr},    {"png", nullptr},         {".png", nullptr},
      {"d.png/out", nullptr},  {"a.png.pgm", nullptr},   {"a.pngx", nullptr},
      {"a.", nullptr},
  };
  for (const auto& c : cases) {
    const CONVERTER* found = converter_for_name(c.first);
    EXPECT_EQ(found ? std::string(found->program) : "", c.second ? c.second : "") << c.first;
  }
}

// The converter's command, run on a file written under a name full of
// bytes a line cannot show, makes that very file a PNG.
TEST(ConverterForName, SuggestedCommandConvertsTheRealFile) {
  if (!have_program("pnmtopng") || !have_program("bash")) {
    GTEST_SKIP() << "netpbm or bash is not installed (scripts/setup --tests installs netpbm)";
  }
  ScratchDir dir;
  write_file(dir.path("in.pgm"), pgm_text(5, 3, kImage));
  const std::string name = "it's\x01\\x.png";
  const RunResult r = run_program(dir.dir, "in.pgm 1 0.3 " + name);
  ASSERT_EQ(r.status, 0);
  const std::string lead = "naredba: ";
  const size_t at = r.err.find(lead);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string command = r.err.substr(at + lead.size(), r.err.size() - at - lead.size() - 1);
  write_file(dir.path("cmd"), "cd '" + dir.dir + "' && " + command + "\n");
  ASSERT_EQ(system(("bash " + dir.path("cmd") + " 2>/dev/null").c_str()), 0) << command;
  EXPECT_EQ(read_file(dir.path(name)).substr(0, 4), "\x89PNG") << command;
  EXPECT_FALSE(file_exists(dir.path(name + ".tmp")));
}

// What the filter keeps, as flat_result judges it from two distances, is
// what the filters' own definition gives coefficient by coefficient.
TEST(FlatResult, AgreesWithTheGainsOfEveryCoefficient) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 2}, {2, 1},   {1, 5}, {5, 3},
                                       {4, 4}, {6, 2}, {96, 64}, {7, 1}};
  constexpr FILTER_TYPE L = IDEAL_LOW_PASS, H = IDEAL_HIGH_PASS, B = BUTTERWORTH_LOW_PASS;
  const FILTER_SETTING settings[] = {
      {L, -1.0f, 0},
      {L, 0.0f, 0},
      {L, 0.3f, 0},
      {L, 0.45f, 0},
      {L, 0.5f, 0},
      {L, 0.52f, 0},
      {L, 0.6997f, 0},
      {L, 0.7f, 0},
      {L, 0.7071f, 0},
      {L, 0.75f, 0},
      {H, 0.0f, 0},
      {H, 1e-30f, 0},
      {H, -1.0f, 0},
      {H, 0.3f, 0},
      {H, 0.8f, 0},
      {B, 0.5f, 2},
      {B, INFINITY, 2},
      {B, 0.0f, -1},
      {B, 0.0f, 2},
      {B, 0.5f, 0},
      {B, 0.7f, 5000},
      {B, 2.0f, 1000},
      {B, 0.2f, -3},
      {B, 1e30f, 1},
      {B, 0.45f, 100000},
      // Around 2^-75, below which the square of the cutoff is 0.
      {B, 0x1p-75f, -2},
      {B, 0x1.000002p-75f, -2},
      {B, -0x1p-75f, -1},
      {B, 1e-30f, -1},
  };
  for (const auto& size : sizes) {
    const int w = size.first, h = size.second;
    const size_t n = static_cast<size_t>(w) * h;
    // The largest distance of a coefficient other than the zero frequency.
    double next = -1;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        if (x == 0 && y == 0) continue;
        const double fx = static_cast<double>(x - w / 2) / w;
        const double fy = static_cast<double>(y - h / 2) / h;
        next = std::fmax(next, std::sqrt(fx * fx + fy * fy));
      }
    }
    for (const FILTER_SETTING& s : settings) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", filter " +
                   std::to_string(s.type) + " " + std::to_string(s.cutoff) + " " +
                   std::to_string(s.order));
      GRID* g = grid_of(w, h, std::vector<double>(n, 1.0));
      ASSERT_NE(g, nullptr);
      filter_by_definition(g->data, g, s.type, s.cutoff, s.order);
      const bool mean = g->data[0][0] != 0.0;
      bool other = false;
      for (size_t i = 1; i < n; i++) other = other || g->data[i][0] != 0.0;
      free_GRID(g);
      const FLAT_RESULT r = flat_result(&s, w, h, false);
      const FLAT_CAUSE expected = !mean && !other ? FLAT_ALL_REMOVED
                                  : !other        ? FLAT_MEAN_ONLY
                                                  : FLAT_ROUND_OFF;
      EXPECT_EQ(r.cause, expected);
      EXPECT_EQ(r.next, next);
      EXPECT_EQ(flat_result(&s, w, h, true).cause, FLAT_INPUT);
      // A negative order keeps something exactly when |c| > 2^-75.
      if (s.type == B && s.order < 0) {
        EXPECT_EQ(expected == FLAT_ALL_REMOVED, std::fabs(s.cutoff) <= 0x1p-75f);
      }
      // Butterworth's claim, at the cutoff it names and its negative: at
      // least half of the frequencies at `next` pass; one step above it
      // (when that is still below `next`) they would not.
      if (s.type == B && s.order > 0 && next >= 0) {
        const float named = static_cast<float>(r.half_kept_e4 / 10000.0);
        EXPECT_GE(gain_at_distance(B, next, named, s.order), 0.5);
        EXPECT_GE(gain_at_distance(B, next, -named, s.order), 0.5);
        EXPECT_LE(r.half_kept_e4, std::floor(next * 10000.0));
        EXPECT_GE(r.half_kept_e4, std::floor(next * 10000.0) - 1);
      }
    }
  }
}

// The round-off line gives the range and the bound it was judged against,
// the bound rounded up so that "not above it" stays true; a caller with no
// figures (obrada-spektar) gets the line without them.
TEST(FlatResult, RoundOffLineFigures) {
  FLAT_RESULT f{};
  f.cause = FLAT_ROUND_OFF;
  f.range = 1.234e-9;
  f.bound = 2.0011e-9;
  const std::string with = flat_result_message(&f).text;
  EXPECT_NE(with.find("ostavio, 1,23e-09 razine"), std::string::npos) << with;
  EXPECT_NE(with.find("transformacija, 2,01e-09 razine"), std::string::npos) << with;
  f.range = 0;
  f.bound = 0;
  const std::string without = flat_result_message(&f).text;
  EXPECT_NE(without.find("ono što je filtar ostavio ne prelazi granicu"), std::string::npos)
      << without;
}

TEST(SamplesAllEqual, FirstDifferenceCounts) {
  const std::pair<std::vector<double>, bool> cases[] = {
      {{5}, true},           {{5, 5, 5, 5}, true},          {{5, 5, 5, 6}, false},
      {{6, 5, 5, 5}, false}, {{0.0, -0.0, 0.0, 0.0}, true},  // the reader gives no -0, and 0 == -0
                                                             // anyway
  };
  for (const auto& c : cases) {
    GRID* g = grid_of(static_cast<int>(c.first.size()), 1, c.first);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(samples_all_equal(g), c.second);
    free_GRID(g);
  }
}

REFUSED_ANSWER refused(QUESTION question, REFUSAL why, const std::string& typed,
                       bool too_long = false) {
  std::string text = typed;
  WORD w{&text[0], text.size(), too_long, ' ', 0};
  REFUSED_ANSWER r;
  keep_refusal(&r, question, why, &w, nullptr);
  return r;
}

// A long answer is shown up to kShownAnswer bytes, never in the middle of
// a character; a read error names the system's reason before the refusal.
TEST(RefusedAnswerMessage, LongAnswersAndReadErrors) {
  // 63 bytes, then "č": the cut falls inside it, so it goes whole.
  const std::string typed = std::string(63, 'a') + "\xc4\x8d" + "bbb";
  const REFUSED_ANSWER r = refused(ASK_CUTOFF, REFUSED_NOT_A_NUMBER, typed);
  EXPECT_EQ(std::string(refused_answer_message(&r).text),
            "„" + std::string(63, 'a') + "…“ nije broj" + kCutoffTakes);
  const REFUSED_ANSWER exact = refused(ASK_CUTOFF, REFUSED_NOT_A_NUMBER, std::string(64, 'a'));
  EXPECT_EQ(std::string(refused_answer_message(&exact).text),
            "„" + std::string(64, 'a') + "“ nije broj" + kCutoffTakes);
  const REFUSED_ANSWER order = refused(ASK_ORDER, REFUSED_NOT_WHOLE, "2.5");
  EXPECT_EQ(std::string(
                unanswered_after_refusal_message(kPrompts[ASK_OUTPUT_PATH].text, EIO, &order).text),
            "Čitanje ulaza nije uspjelo (Input/output error), pa je pitanje „Ime izlazne PGM "
            "datoteka“ ostalo bez odgovora; prije toga odbijen je odgovor „2.5“ na pitanje "
            "„Unesite jačinu zamagljenja (1-min | 2-avg | 3-max)“ (nije cijeli broj), pa su "
            "odgovori možda zadani pogrešnim redom.\n");
  EXPECT_EQ(
      std::string(unanswered_after_refusal_message(kPrompts[ASK_ORDER].text, 0, nullptr).text),
      std::string(unanswered_message(kPrompts[ASK_ORDER].text, 0).text));
}

// A path whose command would not fit in a line (each of its four names up
// to four times its length) names the program instead; one that fits is
// given whole, however long.
TEST(OtherFormatNameMessage, CommandOrProgram) {
  const CONVERTER* png = converter_for_name("x.png");
  ASSERT_NE(png, nullptr);
  const std::string huge = std::string(4000, '\x01') + ".png";
  const std::string line = other_format_name_message(huge.c_str(), png).text;
  EXPECT_TRUE(ends_with(line,
                        "naredba: programom pnmtopng (naredba s tako dugim putem ne stane u "
                        "redak).\n"))
      << line.substr(line.size() - 200);
  const std::string long_plain = std::string(4000, 'p') + ".png";
  const std::string whole = other_format_name_message(long_plain.c_str(), png).text;
  EXPECT_TRUE(ends_with(whole, "mv " + long_plain + ".tmp " + long_plain + "\n"));
}

// The writer says when it wrote every level 0 because no range was left;
// levels that happen to be 0 without a stretch are not that.
TEST(WriteReportFlat, OnlyAStretchWithNoRange) {
  ScratchDir dir;
  struct Case {
    std::vector<double> values;
    int normalize;
    double reference;
    bool flat;
  };
  const Case cases[] = {
      {{3, 3, 3, 3}, 1, 0, true},
      {{0, 1, 2, 3}, 1, 0, false},
      {{1, 1 + 1e-15, 1, 1}, 1, 4, true},  // round-off against the reference
      {{0, 0, 0, 0}, 0, 0, false},         // rounded, not stretched
      {{NAN, INFINITY, NAN, NAN}, 1, 0, true},
  };
  for (const Case& c : cases) {
    GRID* g = grid_of(2, 2, c.values);
    ASSERT_NE(g, nullptr);
    WRITE_REPORT report{};
    report.flat = !c.flat;
    ASSERT_TRUE(write_PGM_with(dir.path("out.pgm").c_str(), g, 'r', c.normalize,
                               WRITE_OPTIONS{c.reference}, &report));
    EXPECT_EQ(report.flat, c.flat) << c.values[1];
    free_GRID(g);
  }
}

}  // namespace
