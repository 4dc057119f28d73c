// Plain PGM ("P2") images held as complex samples, ready for a 2-D Fourier
// transform: the grey level is the real part, the imaginary part starts at 0.
#ifndef OBRADA_PGM_HPP
#define OBRADA_PGM_HPP

#include <sys/types.h>

#include <cstdint>

// The image record. `data` holds width * height samples row by row: the
// sample of column x and row y stands at index y * width + x. Each sample is
// two doubles, real part first, which is the layout of fftw_complex, so FFTW
// transforms straight from and into `data`.
struct GRID {
  int32_t width;
  int32_t height;
  double (*data)[2];
};

// Allocates a record of width * height uninitialised samples, 64-byte aligned
// so that FFTW can use its vector code on it. Returns null when a dimension is
// zero or less, when width * height * 16 bytes does not fit in size_t, or when
// memory runs out. The caller owns the record; free_GRID releases it.
GRID* new_GRID(int32_t width, int32_t height);

// Releases a record made by new_GRID or read_PGM; null is allowed.
void free_GRID(GRID* grid);

// Loads a plain PGM file. Accepted layout: a first line beginning with "P2"
// (the rest of that line is ignored, unless it is two or three whole numbers,
// up to its end or a word beginning with "#": then their first two must be
// the size line's width and height), any number of lines beginning with "#",
// a size line holding width and height, the maximum grey value (read and
// dropped: samples are not rescaled by it), then width * height decimal
// integers separated by white space. Values are stored as they stand, even
// above the maximum or below zero; whatever follows the last sample is
// ignored.
//
// Returns null, meaning no image, when the file cannot be opened or read
// (a folder, say; a pipe or a FIFO is read as a file), the magic is wrong,
// the header ends early, the size line lacks two integers or contradicts
// the first line, a dimension is zero or less or too large, the file is too
// short to hold the samples it claims, the maximum or any sample is not a
// whole decimal integer in the signed 32-bit range, or memory runs out.
// Writes nothing to the console. The caller owns the record.
GRID* read_PGM(const char* path);

// Why read_PGM_with yielded no image. A reason is data: the caller turns
// it into words.
enum PGM_ERROR {
  PGM_OK = 0,
  PGM_OPEN_FAILED,    // open() failed; sys_errno says why
  PGM_IS_DIRECTORY,   // the path names a folder
  PGM_EMPTY,          // the file holds no byte at all
  PGM_NOT_P2,         // the magic is not "P2"; magic[] holds the first bytes
  PGM_HEADER_ENDS,    // the file ends inside the header (first line, comments)
  PGM_BAD_SIZE_LINE,  // the size line does not start with two whole numbers
  PGM_SIZE_NOT_POSITIVE,
  PGM_FIRST_LINE_SIZE,  // the first line holds a size other than the size line's
  PGM_TOO_LARGE,        // width * height * 16 bytes overflows, or memory runs out
  PGM_TOO_SHORT,        // fewer bytes than the claimed samples need
  PGM_BAD_MAXIMUM,      // the maximum is missing or not a whole number
  PGM_BAD_SAMPLE,       // sample `sample` (from 0) on line `line` is not a whole number
  PGM_ENDS_EARLY,       // the file ends after `sample` of `count` samples
  PGM_READ_FAILED,      // read() failed; sys_errno says why
  // Two layouts that netpbm reads and this reader does not; width, height
  // and maximum hold what the file says, count the width * height samples.
  PGM_MAXIMUM_ON_SIZE_LINE,  // the size line holds the maximum too, and the
                             // file has room for every sample only when the
                             // first of them is not taken for the maximum
  PGM_ALL_ON_ONE_LINE,       // "P2", the size, the maximum and every sample
                             // stand on the first line, which nothing but
                             // comment lines follows
};

// What read_PGM_with found out about a file, whether or not it loaded.
// largest_magnitude bounds what the transforms' round-off scales with. The reader finds it because
// every value passes through its registers anyway, at no measurable cost;
// a pass over the loaded image reads its 16 bytes a sample once more, which
// measured 3 to 5 % of a whole 3000 x 2000 run and about 1.5 % of a
// 4096 x 4096 one.
struct PGM_REPORT {
  PGM_ERROR error;
  int sys_errno;            // for PGM_OPEN_FAILED and PGM_READ_FAILED
  unsigned char magic[16];  // the file's first bytes, for PGM_NOT_P2
  uint32_t magic_length;
  int32_t width;  // as read, once the size line has been read
  int32_t height;
  uint64_t sample;           // for PGM_BAD_SAMPLE and PGM_ENDS_EARLY
  uint64_t count;            // width * height, once known
  uint64_t line;             // line (from 1) of the bad sample; 0 when unknown
  double largest_magnitude;  // largest |sample| of a loaded image
  // For the two netpbm layouts: the maximum as written, and whether the
  // sample that completes the image is the file's last byte. netpbm needs
  // one byte after the last sample it reads; without it it stops one short.
  int32_t maximum;
  bool ends_in_last_sample;
};

// How far a read or a write of a large image has come, for a caller that
// shows it. The reader and the writer only call back; they print nothing
// and keep no clock: the caller decides whether and when to show anything.
// Called once for every chunk the reader has read (256 KiB) and every block
// of text the writer has written (4096 lines, about 250 KB), never inside
// the loops over the samples, so a callback that looks at a clock costs
// nothing measurable. `done` is the bytes read or written so far and
// `total` the file's length, or 0 when it is not known beforehand (the
// reader on a pipe or a device). `done` only grows.
typedef void (*PROGRESS_CALLBACK)(void* context, uint64_t done, uint64_t total);

// A callback and what it is called with; a null `call` reports nothing.
struct PROGRESS {
  PROGRESS_CALLBACK call;
  void* context;
};

// The kernels the reader can run its sample loop with.
enum READ_KERNEL {
  READ_PORTABLE,  // read_token for every sample: any CPU
  READ_AVX2,      // x86-64 with AVX, AVX2, BMI1, BMI2 and POPCNT
  READ_AVX512,    // x86-64 with all READ_AVX2 needs, and AVX-512 F and BW
  // READ_PORTABLE with read_token's words in the byte order this machine
  // does not have (eight_digits.hpp): what a big-endian machine computes,
  // run on a little-endian one, and the reverse. Any CPU; for the tests,
  // never chosen by the reader itself.
  READ_PORTABLE_SWAPPED,
  READ_FASTEST,  // the fastest this CPU and build can run (fastest_read_kernel)
};

// How read_PGM_with reads; READ_OPTIONS{} is what read_PGM does.
struct READ_OPTIONS {
  // READ_PORTABLE also stands in for a kernel that is not available here.
  // Every kernel gives the same image, bit for bit, and the same report.
  READ_KERNEL kernel = READ_FASTEST;
  const PROGRESS* progress = nullptr;  // may be null: nobody is told
};

// read_PGM as `options` say, and fills `report` (which may be null) with the
// reason when no image is returned and with what was found when one is.
GRID* read_PGM_with(const char* path, READ_OPTIONS options, PGM_REPORT* report);

// The part of a sample that a selector names: the imaginary part for 'i',
// the real part for 'r' and for any other character.
double assign(double re, double im, char which);

// Writes the part of every sample that `which` selects (see assign) as a
// plain PGM file with maximum grey value 255, fifteen levels to a line.
//
// normalize != 0 stretches: the smallest finite value gives level 0, the
// largest 255, and a value v in between gives 255 * (v - min) / (max - min)
// truncated, a value within round-off below a level boundary taking the
// level above (see stretch_bound, with round_off 0). When the range is empty
// or only round-off (range_is_round_off) every level is 0.
// normalize == 0 rounds: below zero gives 0, otherwise v + 0.5 truncated,
// capped at 255.
// Values that are not finite give level 0 in both modes.
//
// An existing file at `path` (or the file a symbolic link there points to)
// is replaced only by the complete new one, through a new file beside it
// that is renamed over it at the end; a new file appears only complete,
// and never over a file that appeared at its name meanwhile. Devices,
// FIFOs, files with several hard links and folders that take no new file
// are written in place (see replace_begin in src/files/replace_file.hpp).
//
// Returns true when the whole file was written, closed and put in place;
// false when anything failed. The old file is then as it was and no
// temporary remains; only a file written in place may be partly written.
bool write_PGM(const char* path, const GRID* grid, char which, int normalize);

// Why write_PGM_with wrote no file. A reason is data: the caller turns
// it into words.
enum WRITE_ERROR {
  WRITE_OK = 0,
  WRITE_BAD_ARGUMENT,        // no path, or no image to write: nothing was tried
  WRITE_OPEN_FAILED,         // neither a new file nor the file itself could be
                             // opened and prepared; sys_errno says why
  WRITE_NAME_ENDS_IN_SLASH,  // the name ends in "/" and no folder stands
                             // there, so no file can have it (sys_errno
                             // holds what the kernel said: EISDIR, ENOENT)
  WRITE_TOO_LARGE,           // the file would pass the file size limit or the
                             // file system's largest file (sys_errno EFBIG)
  WRITE_FAILED,              // memory for the text, a write, the flush to
                             // disk, the close or the rename failed;
                             // sys_errno says why
  WRITE_TARGET_REPLACED,     // another file took the name while the image was
                             // written; it is left as it came (no errno)
  WRITE_NAME_TAKEN,          // a file appeared at the new name while the
                             // image was written; it is left as it came
  WRITE_PLANTED,             // the name holds a file of `owner`, neither the
                             // writer's nor the folder's owner's
                             // (`folder_owner`), in a sticky folder that
                             // others may write: refused, nothing touched
};

// What write_PGM_with found out when it wrote no file.
struct WRITE_REPORT {
  WRITE_ERROR error;
  int sys_errno;  // the system's reason; 0 when there is none
  // What stands at the name when it is not a regular file (S_IFMT bits: a
  // socket, a device, a FIFO); 0 otherwise.
  mode_t kind = 0;
  uid_t owner = 0;  // WRITE_PLANTED
  uid_t folder_owner = 0;
  bool through_link = false;  // WRITE_PLANTED: a symbolic link led to the file
  // The file was written, stretched, and every level is 0: the values had
  // no range, or only round-off (range_is_round_off). The caller says why.
  bool flat = false;
  // For a flat file: the range of the finite values (0 when none is) and
  // the bound it did not pass (stretch_bound).
  double flat_range = 0;
  double flat_bound = 0;
};

// The kernels the writer can run its two passes over the samples with.
enum WRITE_KERNEL {
  WRITE_PORTABLE,  // any CPU
  WRITE_AVX2,      // x86-64 with AVX and AVX2
  WRITE_FASTEST,   // the fastest this CPU and build can run
};

// How write_PGM_with writes; WRITE_OPTIONS{} is what write_PGM does. A
// setting the writer gains later goes here, with the default that keeps
// write_PGM as it is.
struct WRITE_OPTIONS {
  // How far round-off may have moved any one value (for a filtered image:
  // transform_round_off, from the planned transforms and the input); the
  // stretch judges its range and its level boundaries against it (see
  // stretch_bound). 0 keeps the plain rule, which knows only the rounding
  // of the values themselves; +infinity writes every stretched level 0
  // (the values can differ by round-off alone).
  double round_off = 0.0;
  // WRITE_PORTABLE also stands in for a kernel that is not available here.
  // Every kernel writes the same bytes.
  WRITE_KERNEL kernel = WRITE_FASTEST;
  const PROGRESS* progress = nullptr;  // may be null: nobody is told
};

// write_PGM as `options` say. `report` (may be null) receives the reason
// when the result is false, and {WRITE_OK, 0} when it is true.
bool write_PGM_with(const char* path, const GRID* grid, char which, int normalize,
                    WRITE_OPTIONS options, WRITE_REPORT* report);

// write_PGM_with for width * height plain doubles, row by row: a picture
// computed without an image record around it. The same levels, text and
// file as an image record whose parts they were.
bool write_PGM_values(const char* path, const double* values, int32_t width, int32_t height,
                      int normalize, WRITE_OPTIONS options, WRITE_REPORT* report);

// The rounding of `count` values of magnitude up to `magnitude` that came
// out of sums over them: DBL_EPSILON * log2(count) * magnitude, with log2 of
// at least 1. The least round-off the stretch assumes.
double round_off_unit(uint64_t count, double magnitude);

// How many times its round-off a stretched range must span to be a range.
// Chosen from measurement (bench/roundoff_margin.cpp); the margins on both
// sides stand at stretch_bound in pgm_write.cpp.
constexpr double kRoundOffUnits = 16.0;

// The stretch's error bound for the range lo..hi of `count` values that may
// each carry `round_off`: kRoundOffUnits times the larger of `round_off`
// and round_off_unit(count, max(|lo|, |hi|)). A range no wider than this
// is no range (every level 0); otherwise a value whose level lies at most
// this far (but at most 1/256 of a level) below a level boundary takes the
// level above, the one the values without round-off give. Every kernel of
// the writer takes these decisions.
double stretch_bound(double lo, double hi, uint64_t count, double round_off);

// True when hi - lo is at most stretch_bound: written so that a range that
// overflows to infinity is a range.
bool range_is_round_off(double lo, double hi, uint64_t count, double round_off);

#endif
