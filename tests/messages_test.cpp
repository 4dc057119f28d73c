// The lines on standard error, from hand-made reports and reasons.
#include "messages.hpp"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <cstring>
#include <string>

namespace {

PGM_REPORT report(PGM_ERROR error) {
  PGM_REPORT r{};
  r.error = error;
  return r;
}

PGM_REPORT with_errno(PGM_ERROR error, int sys_errno) {
  PGM_REPORT r = report(error);
  r.sys_errno = sys_errno;
  return r;
}

PGM_REPORT with_magic(const char* bytes, size_t n) {
  PGM_REPORT r = report(PGM_NOT_P2);
  memcpy(r.magic, bytes, n);
  r.magic_length = static_cast<uint32_t>(n);
  return r;
}

PGM_REPORT with_size(PGM_ERROR error, int32_t width, int32_t height) {
  PGM_REPORT r = report(error);
  r.width = width;
  r.height = height;
  r.count =
      static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  return r;
}

PGM_REPORT at_sample(PGM_ERROR error, uint64_t sample, uint64_t line) {
  PGM_REPORT r = with_size(error, 5, 3);
  r.sample = sample;
  r.line = line;
  return r;
}

const std::string kNotPlain =
    ", a program čita samo tekstni PGM (P2); pretvorite datoteku naredbom iz paketa netpbm: ";
const std::string kFirstLine =
    "zaglavlje je u prvom retku (iza „P2“ stoji i veličina 5 × 3), a program širinu i visinu čita "
    "iz sljedećeg retka, pa bi slika ispala pogrešna; napišite „P2“ sam u prvi redak, širinu i "
    "visinu u drugi, a najveću vrijednost u treći, ili neka to učini netpbm";

struct ReadCase {
  const char* path;
  PGM_REPORT report;
  const char* line;  // after "Nije moguće učitati „path“: ", without the line feed
};

// Every reason a made file brings about is asserted end to end, through
// the reader, in reasons_test.cpp. Here stand the rest: the system's
// reasons, the edges of sizes and counts, and how a path is quoted in the
// command and odd bytes in the magic are shown.
TEST(ReadFailureMessage, EveryReason) {
  const ReadCase cases[] = {
      {"locked.pgm", with_errno(PGM_OPEN_FAILED, EACCES),
       "nema dozvole za čitanje (Permission denied)."},
      {"x.pgm", with_errno(PGM_OPEN_FAILED, EMLINK),
       "datoteka se ne može otvoriti (Too many links)."},
      // A name the shell would split is quoted in the command.
      {"my photo.jpg", with_magic("\xff\xd8\xff\xe0\0\x10JF", 8),
       "to je slika JPEG, a program čita samo tekstni PGM (P2); pretvorite datoteku naredbom iz "
       "paketa netpbm: "
       "jpegtopnm 'my photo.jpg' | ppmtopgm | pnmtoplainpnm > 'my photo-p2.pgm'"},
      {"big.tif", with_magic("MM\0*\0\0\0\x08", 8),
       "to je slika TIFF, a program čita samo tekstni PGM (P2); pretvorite datoteku naredbom iz "
       "paketa netpbm: "
       "tifftopnm big.tif | ppmtopgm | pnmtoplainpnm > big-p2.pgm"},
      {"it's.P5", with_magic("P5", 2),
       "to je binarni PGM (P5), a program čita samo tekstni PGM (P2); pretvorite datoteku "
       "naredbom iz paketa netpbm: pnmtoplainpnm 'it'\\''s.P5' > 'it'\\''s-p2.pgm'"},
      {"notes.txt", with_magic("hello\tw", 7),
       "ne počinje s „P2“ nego s „hello\\x09w“, pa nije tekstni PGM (P2)."},
      {"p.pgm", with_magic("P", 1), "ne počinje s „P2“ nego s „P“, pa nije tekstni PGM (P2)."},
      {"h.pgm", with_size(PGM_SIZE_NOT_POSITIVE, 5, -3),
       "širina i visina moraju biti veće od nule, a zapisano je 5 × -3."},
      {"h.pgm", with_size(PGM_TOO_LARGE, 100000, 100000),
       "slika 100000 × 100000 ne stane u memoriju (treba 149 GiB)."},
      {"h.pgm", with_size(PGM_TOO_LARGE, 2147483647, 2147483647),
       "slika 2147483647 × 2147483647 ne stane u memoriju (treba 64 EiB)."},
      {"h.pgm", report(PGM_TOO_LARGE), "nema dovoljno memorije ni za čitanje."},
      // A line of 0 is not known, and is not shown.
      {"h.pgm", at_sample(PGM_BAD_SAMPLE, 0, 0), "1. od 15 vrijednosti nije cijeli broj."},
      {"h.pgm", at_sample(PGM_ENDS_EARLY, 0, 0), "datoteka završava nakon 0 od 15 vrijednosti."},
      {"h.pgm", with_errno(PGM_READ_FAILED, EIO), "čitanje nije uspjelo (Input/output error)."},
      {"h.pgm", report(PGM_OK), "razlog nije poznat."},
  };
  for (const ReadCase& c : cases) {
    const std::string want = std::string("Nije moguće učitati „") + c.path + "“: " + c.line + "\n";
    EXPECT_EQ(read_failure_message(c.path, &c.report).text, want) << c.line;
  }
}

MESSAGE write_message(const char* path, WRITE_ERROR error, int sys_errno) {
  const WRITE_REPORT report{error, sys_errno};
  return write_failure_message(path, &report);
}

TEST(WriteFailureMessage, EveryReason) {
  const struct {
    WRITE_ERROR error;
    int sys_errno;
    const char* line;  // after "Nije moguće snimiti „dir/out.pgm“: ", without ".\n"
  } cases[] = {
      {WRITE_OPEN_FAILED, ENOENT, "mapa ne postoji (No such file or directory)"},
      {WRITE_OPEN_FAILED, EACCES, "nema dozvole za pisanje (Permission denied)"},
      {WRITE_FAILED, ENOSPC, "disk je pun (No space left on device)"},
      {WRITE_OPEN_FAILED, EISDIR, "to je mapa (Is a directory)"},
      {WRITE_OPEN_FAILED, EROFS, "datotečni sustav je samo za čitanje (Read-only file system)"},
      {WRITE_FAILED, EIO, "pogreška uređaja (Input/output error)"},
      {WRITE_FAILED, EXDEV, "pisanje nije uspjelo (Invalid cross-device link)"},
      {WRITE_FAILED, 0, "pisanje nije uspjelo (razlog nije poznat)"},
      {WRITE_BAD_ARGUMENT, 0, "pisanje nije uspjelo (razlog nije poznat)"},
      // Another file put at the name meanwhile (replace_metadata_test
      // makes one): no errno goes with it, so none is shown.
      {WRITE_TARGET_REPLACED, 0, "datoteku je netko zamijenio tijekom pisanja"},
      {WRITE_NAME_TAKEN, 0,
       "datoteka tog imena nastala je tijekom pisanja i ostavljena je kakva jest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_message("dir/out.pgm", c.error, c.sys_errno).text,
              std::string("Nije moguće snimiti „dir/out.pgm“: ") + c.line + ".\n");
  }
}

// A long path is cut in the middle at a character boundary, and control
// bytes in it cannot reach the terminal.
TEST(PathsInMessages, ShortenedAndShownSafely) {
  const std::string path =
      std::string(300, 'd') + "\x1b[31m" + std::string(299, 'e') + "č" + std::string(100, 'f');
  const std::string line = write_message(path.c_str(), WRITE_OPEN_FAILED, EACCES).text;
  EXPECT_EQ(line, "Nije moguće snimiti „" + std::string(256, 'd') + "…" + std::string(154, 'e') +
                      "č" + std::string(100, 'f') +
                      "“: nema dozvole za pisanje (Permission "
                      "denied).\n");
  const std::string controls = write_message("a\x1b]0;x\x07\nb", WRITE_OPEN_FAILED, ENOENT).text;
  EXPECT_EQ(controls,
            "Nije moguće snimiti „a?]0;x??b“: mapa ne postoji (No such file or "
            "directory).\n");
}

// Every character that could act on a terminal or reorder the line, and
// every byte that is not UTF-8, is one '?'; other characters pass as they
// are.
TEST(PathsInMessages, ControlsAndBytesThatAreNotUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      // C1 controls written as UTF-8: CSI (U+009B), NEL (U+0085), U+0080.
      {"x\xc2\x9b"
       "2J\xc2\x85y\xc2\x80z",
       "x?2J?y?z"},
      // Bidirectional embeddings, overrides and isolates.
      {"a\xe2\x80\xaa\xe2\x80\xae"
       "b\xe2\x81\xa6\xe2\x81\xa9"
       "c",
       "a??b??c"},
      // Their neighbours, and characters of every length, are shown.
      {"\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"
       "č€\xf0\x9f\x98\x80",
       "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"
       "č€\xf0\x9f\x98\x80"},
      // A lead byte without its continuation, stray continuations, overlong
      // forms, surrogates, past U+10FFFF, and a sequence cut by the end.
      {"\xc3(\x80\xbf", "?(??"},
      {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "?????????"},
      {"\xed\xa0\x80\xf4\x90\x80\x80\xf5\xff", "?????????"},
      {"ok\xe2\x80", "ok??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_message(c.first, WRITE_OPEN_FAILED, ENOENT).text,
              std::string("Nije moguće snimiti „") + c.second +
                  "“: mapa ne postoji (No such file or directory).\n")
        << c.second;
  }
  // A long run of continuation bytes has no character start to cut at:
  // the path is still shortened, byte by byte.
  const std::string run(10000, '\x80');
  EXPECT_EQ(write_message(run.c_str(), WRITE_OPEN_FAILED, ENAMETOOLONG).text,
            "Nije moguće snimiti „" + std::string(256, '?') + "…" + std::string(256, '?') +
                "“: ime je predugo (File name too long).\n");
}

// The path quoted in the line is shortened; the command that converts the
// file names it whole, whatever it holds, up to the longest path the
// system opens. A longer one (the reader never gets that far with it)
// names the programs instead, so the line still ends complete.
TEST(ReadFailureMessage, CommandsForLongPaths) {
  std::string folders;
  for (int i = 0; i < 20; i++) folders += std::string(200, 'd') + "/";
  const std::string quotes(PATH_MAX - 1, '\'');
  std::string quoted = "'";
  for (size_t i = 0; i < quotes.size(); i++) quoted += "'\\''";
  const std::string shown = "„" + std::string(256, '\'') + "…" + std::string(256, '\'') + "“: ";
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    std::string path;
    PGM_REPORT report;
    std::string line;  // from the path in quotes on
  };
  const Case cases[] = {
      {folders + "x.png", with_magic(png.data(), 8),
       "„" + folders.substr(0, 256) + "…" + folders.substr(folders.size() - 251) +
           "x.png“: to je slika PNG" + kNotPlain + "pngtopnm " + folders +
           "x.png | ppmtopgm | pnmtoplainpnm > " + folders + "x-p2.pgm\n"},
      {quotes, with_magic("P5", 2),
       shown + "to je binarni PGM (P5)" + kNotPlain + "pnmtoplainpnm " + quoted + "' > " + quoted +
           "-p2.pgm'\n"},
      {quotes, with_magic("P6", 2),
       shown + "to je binarni PPM (P6), slika u boji" + kNotPlain + "ppmtopgm " + quoted +
           "' | pnmtoplainpnm > " + quoted + "-p2.pgm'\n"},
      {quotes, with_size(PGM_FIRST_LINE_SIZE, 5, 3),
       shown + kFirstLine + ": pnmtoplainpnm " + quoted + "' > " + quoted + "-p2.pgm'\n"},
      {std::string(30000, '\''), with_magic(png.data(), 8),
       shown + "to je slika PNG, a program čita samo tekstni PGM (P2); pretvorite datoteku "
               "programima pngtopnm, ppmtopgm i pnmtoplainpnm iz paketa netpbm (naredba s tako "
               "dugim putem ne stane u redak).\n"},
      {std::string(30000, '\''), with_size(PGM_FIRST_LINE_SIZE, 5, 3),
       shown + kFirstLine +
           " programom pnmtoplainpnm (naredba s tako dugim putem ne stane u redak).\n"},
  };
  for (const Case& c : cases) {
    const std::string line = read_failure_message(c.path.c_str(), &c.report).text;
    EXPECT_EQ(line, "Nije moguće učitati " + c.line) << c.path.size();
  }
}

TEST(OtherMessages, EachOneLine) {
  const std::pair<std::string, std::string> cases[] = {
      {unusable_path_message(true, std::string(70000, 'a').c_str(), true, 65536).text,
       "Nije moguće učitati sliku: ime koje počinje s „" + std::string(40, 'a') +
           "…“ dulje je od 65536 bajtova.\n"},
      {unusable_path_message(false, "ab", false, 65536).text,
       "Nije moguće snimiti sliku: ime sadrži bajt 0, a ime datoteke ga ne može sadržavati.\n"},
      {fftw_failure_message(2048, 2048, 67108864, 138543104).text,
       "Nema dovoljno memorije za Fourierovu transformaciju slike 2048 × 2048: treba oko 132,1 MiB "
       "(slika i spektar po 64 MiB, ostatak za FFTW i pisanje).\n"},
      {fftw_failure_message(1, 1000003, 0, 308195504).text,
       "Nema dovoljno memorije za Fourierovu transformaciju slike 1 × 1000003: treba oko 293,9 "
       "MiB (slika 15,3 MiB, ostatak za FFTW i pisanje).\n"},
      {unanswered_message("\nUnesite graničnu frekvenciju: ", 0).text,
       "Unos je završen, pa je pitanje „Unesite graničnu frekvenciju“ ostalo bez odgovora.\n"},
      {unanswered_message("\nUnesite vrstu filtra (1-low | 2-high | 3-butterworth): ", EIO).text,
       "Čitanje ulaza nije uspjelo (Input/output error), pa je pitanje „Unesite vrstu filtra "
       "(1-low | 2-high | 3-butterworth)“ ostalo bez odgovora.\n"},
      {unused_words_message("my", "out.pgm", false).text,
       "Upozorenje: ostatak retka „out.pgm“ nije upotrijebljen; ime datoteke ne može sadržavati "
       "razmak, pa se slika snima u „my“.\n"},
      {unused_words_message("my", "a b", true).text,
       "Upozorenje: ostatak retka „a b…“ nije upotrijebljen; ime datoteke ne može sadržavati "
       "razmak, pa se slika snima u „my“.\n"},
      {standard_output_message(EPIPE).text,
       "Pisanje na standardni izlaz nije uspjelo: program koji je čitao izlaz završio je (Broken "
       "pipe).\n"},
      {standard_output_message(0).text,
       "Pisanje na standardni izlaz nije uspjelo: dijalog nije zapisan do kraja (razlog nije "
       "poznat).\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

TEST(FormatBytes, UnitsAndDecimalComma) {
  const std::pair<double, const char*> cases[] = {
      {0, "0 B"},           {900, "900 B"},           {1023, "1023 B"},        {1024, "1 KiB"},
      {1536, "1,5 KiB"},    {1047552, "1023 KiB"},    {1048524, "1023,9 KiB"}, {1048570, "1 MiB"},
      {67108864, "64 MiB"}, {138543104, "132,1 MiB"}, {1.6e11, "149 GiB"},
  };
  char out[32];
  for (const auto& c : cases) EXPECT_STREQ(format_bytes(c.first, out, sizeof out), c.second);
}

}  // namespace
