// The fuzzer's bytes are the standard input of a whole run of the dialogue
// on a small fixed image. The transcript must start with the banner and end
// in one of the run's final lines, with the matching exit status; a failed
// run must say why on the error stream, in whole lines.
//
// All of this runs in a scratch folder of its own. So that no answer can
// name a file outside it, every '/' in the input is turned into '_'.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "obrada.hpp"

namespace {

const char kImage[] = "P2\n5 3\n255\n0 17 33 101 255\n30 155 77 45 3\n125 33 40 210 99\n";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Everything the runs left in the scratch folder, but the image.
void clean_folder() {
  DIR* d = opendir(".");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || !strcmp(e->d_name, "in.pgm")) {
      continue;
    }
    unlink(e->d_name);
  }
  closedir(d);
}

void enter_scratch_folder() {
  char dir[] = "/tmp/obrada-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
}

// Written afresh for every run: a run may overwrite it.
void write_image() {
  FILE* f = fopen("in.pgm", "w");
  if (!f) abort();
  fputs(kImage, f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (enter_scratch_folder(), true);
  (void)ready;
  write_image();
  // The first byte chooses whether the input path is typed for the fuzzer.
  std::string input = (size > 0 && (data[0] & 1)) ? "in.pgm " : "";
  if (size > 0) input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (char& c : input) {
    if (c == '/') c = '_';
  }

  FILE* in = input.empty() ? fopen("/dev/null", "r") : fmemopen(&input[0], input.size(), "r");
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  char* reasons = nullptr;
  size_t reasons_length = 0;
  FILE* err = open_memstream(&reasons, &reasons_length);
  if (!in || !out || !err) abort();
  const int status = run_obrada(in, out, err);
  fclose(in);
  fclose(out);
  fclose(err);
  // Every line on the error stream is whole, and every failed run says why.
  if (reasons_length > 0 && reasons[reasons_length - 1] != '\n') abort();
  if (status != 0 && reasons_length == 0) abort();
  free(reasons);
  const std::string transcript(text, length);
  free(text);

  const std::string banner = "\nPGM demo\n~~~~~~~~\n\nPGM datoteka za učitati: ";
  if (transcript.compare(0, banner.size(), banner) != 0) abort();
  const bool saved = ends_with(transcript, "\nSlika uspješno snimljena!\n\n");
  const bool failed = ends_with(transcript, "\nNeočekivan kraj ulaza!\n") ||
                      ends_with(transcript, "Pogreška u read_PGM!\n") ||
                      ends_with(transcript, "Pogreška u write_PGM!\n") ||
                      ends_with(transcript, "Pogreška u FFTW!\n");
  if (status == 0 ? !saved : (status != 1 || !failed)) abort();
  clean_folder();
  return 0;
}
