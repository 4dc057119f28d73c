// Files exchanged with the tools users already have: plain PGM written by
// netpbm and ImageMagick must load with every sample as the tool's own raw
// copy holds it, and what obrada writes must load in them level for level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pgm.hpp"
#include "test_util.hpp"

namespace {

const bool kNetpbm = have_program("pamfile") && have_program("pnmtoplainpnm");

// ImageMagick's commands: "magick" and "magick identify" from version 7 on,
// "convert" and "identify" before it (7 still has convert, but warns that
// it is deprecated). A program of that name counts only when its -version
// says ImageMagick: some machines have a stand-in by the name of convert.
struct ImageMagick {
  std::string convert;  // empty when there is none
  std::string identify;
};

bool says_imagemagick(const std::string& program) {
  if (!have_program(program)) return false;
  int status = 0;
  const std::string said = capture("'" + program + "' -version 2>/dev/null", &status);
  return status == 0 && said.compare(0, 20, "Version: ImageMagick") == 0;
}

ImageMagick find_imagemagick() {
  if (says_imagemagick("magick")) return {"magick", "magick identify"};
  if (says_imagemagick("convert")) return {"convert", "identify"};
  return {"", ""};
}

const ImageMagick kImageMagick = find_imagemagick();

#define REQUIRE_NETPBM() \
  if (!kNetpbm) GTEST_SKIP() << "netpbm is not installed (scripts/setup --tests installs it)"
#define REQUIRE_IMAGEMAGICK()                                                          \
  if (kImageMagick.convert.empty())                                                    \
  GTEST_SKIP() << "ImageMagick is not installed: no magick or convert whose -version " \
                  "says ImageMagick"

// Loads `plain` with read_PGM and compares it with the raw file `raw`.
void expect_same_image(const std::string& plain, const std::string& raw) {
  int rw = 0, rh = 0;
  const std::vector<int> source = raw_pgm_levels(read_file(raw), &rw, &rh);
  ASSERT_FALSE(source.empty()) << raw << " is not a raw PGM file";
  int w = 0, h = 0;
  EXPECT_EQ(levels_of(plain, &w, &h), source) << plain;
  EXPECT_EQ(w, rw);
  EXPECT_EQ(h, rh);
}

// The words of `text` in lower case, split at white space and punctuation.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words(1);
  for (const char c : text) {
    if (isalnum(static_cast<unsigned char>(c))) {
      words.back() += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// pamfile says what `path` is: a plain PGM file of width x height with
// maximum 255. Only those fields are read, not how a release of netpbm
// words and spaces them ("PGM plain, 19 by 7  maxval 255").
void expect_pamfile_says(const std::string& path, int width, int height) {
  int status = 0;
  const std::string said = capture("pamfile '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(said.compare(0, path.size() + 1, path + ":"), 0) << said;
  const std::vector<std::string> w = words_of(said.substr(path.size() + 1));
  const auto has = [&w](const std::string& word) {
    return std::find(w.begin(), w.end(), word) != w.end();
  };
  EXPECT_TRUE(has("pgm")) << said;
  EXPECT_TRUE(has("plain")) << said;
  const auto by = std::find(w.begin(), w.end(), "by");
  ASSERT_TRUE(by != w.end() && by != w.begin() && by + 1 != w.end()) << said;
  EXPECT_EQ(by[-1], std::to_string(width)) << said;
  EXPECT_EQ(by[1], std::to_string(height)) << said;
  const auto maxval = std::find(w.begin(), w.end(), "maxval");
  ASSERT_TRUE(maxval != w.end() && maxval + 1 != w.end()) << said;
  EXPECT_EQ(maxval[1], "255") << said;
}

struct Source {
  const char* name;
  const char* command;  // writes a raw PGM file to standard output
};

void PrintTo(const Source& s, std::ostream* os) {
  *os << s.name;
}

class NetpbmWrites : public ::testing::TestWithParam<Source> {};

TEST_P(NetpbmWrites, PlainFilesLoadSampleForSample) {
  REQUIRE_NETPBM();
  ScratchDir dir;
  const std::string raw = dir.path("raw.pgm");
  int status = 0;
  capture(std::string(GetParam().command) + " > '" + raw + "'", &status);
  ASSERT_EQ(status, 0) << GetParam().command;
  const std::string converters[] = {"pnmtoplainpnm", "pamtopnm -plain", "pnmtopnm -plain"};
  for (const std::string& converter : converters) {
    const std::string plain = dir.path("plain.pgm");
    capture(converter + " '" + raw + "' > '" + plain + "' 2>/dev/null", &status);
    if (status != 0) continue;  // not every netpbm release has every converter
    SCOPED_TRACE(converter);
    ASSERT_EQ(read_file(plain).compare(0, 2, "P2"), 0);
    expect_same_image(plain, raw);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, NetpbmWrites,
    ::testing::Values(Source{"RampLeftRight", "pgmramp -lr 37 11"},
                      Source{"RampTopBottom", "pgmramp -tb 5 300"},
                      Source{"Noise", "pgmnoise -randomseed=7 23 17"},
                      Source{"SixteenBitNoise", "pgmnoise -randomseed=3 -maxval=65535 13 9"}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

TEST(NetpbmWrites, CommentAfterMagicLine) {
  REQUIRE_NETPBM();
  ScratchDir dir;
  const std::string raw = dir.path("raw.pgm");
  capture("pgmnoise -randomseed=11 9 6 > '" + raw + "'");
  const std::string plain = dir.path("gimp.pgm");
  capture("pnmtoplainpnm '" + raw +
          "' | sed '1a # Created by GIMP version 2.10.34 PNM plug-in' > '" + plain + "'");
  ASSERT_NE(read_file(plain).find("\n# Created by GIMP"), std::string::npos);
  expect_same_image(plain, raw);
}

TEST(ImageMagickWrites, PlainFilesLoadSampleForSample) {
  REQUIRE_IMAGEMAGICK();
  ScratchDir dir;
  const std::string raw = dir.path("raw.pgm");
  const std::string plain = dir.path("plain.pgm");
  int status = 0;
  capture(kImageMagick.convert + " -size 29x13 gradient:black-white -depth 8 '" + raw + "'",
          &status);
  ASSERT_EQ(status, 0);
  capture(kImageMagick.convert + " '" + raw + "' -compress none '" + plain + "'", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_file(plain).compare(0, 2, "P2"), 0);
  expect_same_image(plain, raw);
}

// A 19 x 7 image whose levels cover 0..255 and are written as they stand
// (rounded mode), so that every tool must give back exactly these levels.
struct Written {
  ScratchDir dir;
  std::vector<int> levels;
  std::string path;
  Written() : path(dir.path("ours.pgm")) {
    std::vector<double> values;
    for (int i = 0; i < 19 * 7; i++) {
      levels.push_back(i == 0 ? 0 : i == 1 ? 255 : (i * 97) % 256);
      values.push_back(levels.back());
    }
    GRID* g = grid_of(19, 7, values);
    write_PGM(path.c_str(), g, 'r', 0);
    free_GRID(g);
  }
  void expect_raw(const std::string& raw_path) const {
    int w = 0, h = 0;
    EXPECT_EQ(raw_pgm_levels(read_file(raw_path), &w, &h), levels) << raw_path;
    EXPECT_EQ(w, 19);
    EXPECT_EQ(h, 7);
  }
};

TEST(NetpbmReads, OurFilesLevelForLevel) {
  REQUIRE_NETPBM();
  Written ours;
  expect_pamfile_says(ours.path, 19, 7);
  int status = 0;
  const std::string raw = ours.dir.path("raw.pgm");
  capture("pamtopnm '" + ours.path + "' > '" + raw + "'", &status);
  ASSERT_EQ(status, 0);
  ours.expect_raw(raw);
  // Through PNG and back.
  const std::string png = ours.dir.path("ours.png");
  const std::string back = ours.dir.path("back.pgm");
  capture("pnmtopng '" + ours.path + "' > '" + png + "' && pngtopnm '" + png + "' > '" + back + "'",
          &status);
  ASSERT_EQ(status, 0);
  ours.expect_raw(back);
}

TEST(ImageMagickReads, OurFilesLevelForLevel) {
  REQUIRE_IMAGEMAGICK();
  Written ours;
  int status = 0;
  EXPECT_EQ(capture(kImageMagick.identify + " -format '%w %h %z' '" + ours.path + "'", &status),
            "19 7 8");
  EXPECT_EQ(status, 0);
  const std::string png = ours.dir.path("ours.png");
  const std::string raw = ours.dir.path("raw.pgm");
  capture(kImageMagick.convert + " '" + ours.path + "' '" + png + "' && " + kImageMagick.convert +
              " '" + png + "' -depth 8 '" + raw + "'",
          &status);
  ASSERT_EQ(status, 0);
  ours.expect_raw(raw);
}

// A whole run's output, stretched, goes through netpbm unchanged.
TEST(NetpbmReads, ProgramOutput) {
  REQUIRE_NETPBM();
  ScratchDir dir;
  const RunResult r =
      run_program(dir.dir, std::string(OBRADA_SAMPLE) + " 3 0.3 2 " + dir.path("out.pgm"));
  ASSERT_EQ(r.status, 0);
  expect_pamfile_says(dir.path("out.pgm"), 96, 64);
  int status = 0;
  capture("pamtopnm '" + dir.path("out.pgm") + "' > '" + dir.path("raw.pgm") + "'", &status);
  ASSERT_EQ(status, 0);
  expect_same_image(dir.path("out.pgm"), dir.path("raw.pgm"));
}

}  // namespace
