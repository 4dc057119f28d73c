// Plain PGM ("P2") images held as complex samples, ready for a 2-D Fourier
// transform: the grey level is the real part, the imaginary part starts at 0.
#ifndef OBRADA_PGM_HPP
#define OBRADA_PGM_HPP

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
// (the rest of that line is ignored), any number of lines beginning with "#",
// a size line holding width and height, the maximum grey value (read and
// dropped: samples are not rescaled by it), then width * height decimal
// integers separated by white space. Values are stored as they stand, even
// above the maximum or below zero; whatever follows the last sample is
// ignored.
//
// Returns null, meaning no image, when the file cannot be opened or is not a
// regular readable file, the magic is wrong, the header ends early, the size
// line lacks two integers, a dimension is zero or less or too large, the file
// is too short to hold the samples it claims, the maximum or any sample is not
// a whole decimal integer in the signed 32-bit range, or memory runs out.
// Writes nothing to the console. The caller owns the record.
GRID* read_PGM(const char* path);

// The part of a sample that a selector names: the imaginary part for 'i',
// the real part for 'r' and for any other character.
double assign(double re, double im, char which);

// Writes the part of every sample that `which` selects (see assign) as a
// plain PGM file with maximum grey value 255, fifteen levels to a line.
//
// normalize != 0 stretches: the smallest finite value gives level 0, the
// largest 255, and a value v in between gives 255 * (v - min) / (max - min)
// truncated. When the range is empty or only round-off (max - min at most
// 1e-10 times the larger magnitude) every level is 0.
// normalize == 0 rounds: below zero gives 0, otherwise v + 0.5 truncated,
// capped at 255.
// Values that are not finite give level 0 in both modes.
//
// Returns true when the whole file was created, written and closed; false
// when any of these failed (the file may then be partly written).
bool write_PGM(const char* path, const GRID* grid, char which, int normalize);

#endif
