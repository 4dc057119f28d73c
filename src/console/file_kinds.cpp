#include "file_kinds.hpp"

namespace {

// BMP: "BM", the file's size, then four reserved bytes that every writer
// leaves 0 (text never holds them), so that a text beginning with "BM" is
// not taken for a picture. WebP: a RIFF file of the form WEBP.
const FILE_KIND kKinds[] = {
    {"P5", 2, "binarni PGM (P5)", CONVERT_PLAIN, "pnmtoplainpnm", "netpbm", ""},
    {"P1", 2, "tekstni PBM (P1), crno-bijela slika", CONVERT_GREY, "ppmtopgm", "netpbm", ""},
    {"P4", 2, "binarni PBM (P4), crno-bijela slika", CONVERT_GREY, "ppmtopgm", "netpbm", ""},
    {"P3", 2, "tekstni PPM (P3), slika u boji", CONVERT_GREY, "ppmtopgm", "netpbm", ""},
    {"P6", 2, "binarni PPM (P6), slika u boji", CONVERT_GREY, "ppmtopgm", "netpbm", ""},
    {"\x89PNG\r\n\x1a\n", 8, "slika PNG", CONVERT_DECODE, "pngtopnm", "netpbm", ""},
    {"\xFF\xD8\xFF", 3, "slika JPEG", CONVERT_DECODE, "jpegtopnm", "netpbm", ""},
    {"GIF8", 4, "slika GIF", CONVERT_DECODE, "giftopnm", "netpbm", ""},
    {"II*\0", 4, "slika TIFF", CONVERT_DECODE, "tifftopnm", "netpbm", ""},
    {"MM\0*", 4, "slika TIFF", CONVERT_DECODE, "tifftopnm", "netpbm", ""},
    {"BM????\0\0\0\0", 10, "slika BMP", CONVERT_DECODE, "bmptopnm", "netpbm", ""},
    {"RIFF????WEBP", 12, "slika WebP", CONVERT_WEBP, "dwebp", "webp i netpbm", ""},
    {"\x1F\x8B", 2, "programom gzip", CONVERT_UNPACK, "zcat", "gzip", ".gz"},
    {"\xFD"
     "7zXZ\0",
     6, "programom xz", CONVERT_UNPACK, "xz", "xz-utils", ".xz"},
    {"\x28\xB5\x2F\xFD", 4, "programom zstd", CONVERT_UNPACK, "zstd", "zstd", ".zst"},
};

bool begins_with(const unsigned char* head, size_t n, const FILE_KIND& kind) {
  if (n < kind.magic_length) return false;
  for (size_t i = 0; i < kind.magic_length; i++) {
    const unsigned char want = static_cast<unsigned char>(kind.magic[i]);
    if (want != '?' && head[i] != want) return false;
  }
  return true;
}

}  // namespace

const FILE_KIND* file_kind(const unsigned char* head, size_t n) {
  for (const FILE_KIND& kind : kKinds) {
    if (begins_with(head, n, kind)) return &kind;
  }
  return nullptr;
}
