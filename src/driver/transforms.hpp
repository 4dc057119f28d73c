// The spectrum of an image and the FFTW plans between the two: made and
// freed here for both programs, so that they transform alike.
#ifndef OBRADA_TRANSFORMS_HPP
#define OBRADA_TRANSFORMS_HPP

#include <fftw3.h>

#include <cstddef>
#include <cstdint>

#include "pgm.hpp"

// What the spectrum holds.
enum SPECTRUM_FORM {
  // width x height coefficients, the image's layout, with a forward plan
  // from the image's samples and a backward one into them: obrada's.
  FULL_SPECTRUM,
  // The forward transform of the real parts alone, in the image record's
  // own samples: rows of width / 2 + 1 coefficients (x = 0 .. width / 2)
  // packed one after the other from the record's start; the others follow
  // by the symmetry of a real image's spectrum, F(w - x, h - y) =
  // conj F(x, y) (indices modulo the sizes). Half the work and no room of
  // its own, no backward plan: the companion's, which only shows the
  // spectrum. The image's samples are gone once it has run.
  HALF_SPECTRUM,
};

// The spectrum and its plans. `row` is the number of coefficients in one
// row of `spectrum` (width, or width / 2 + 1); it has `height` rows.
struct TRANSFORMS {
  SPECTRUM_FORM form;
  int32_t row;
  int32_t width;
  int32_t height;
  fftw_complex* spectrum;  // HALF_SPECTRUM: the image record's samples
  fftw_plan forward;       // FULL_SPECTRUM: 2-D; HALF_SPECTRUM: along the rows
  fftw_plan columns;       // HALF_SPECTRUM: along the packed rows' columns
  fftw_plan backward;      // FULL_SPECTRUM only
};

// Allocates the spectrum of `image`'s size in `form` and makes its plans,
// forward first, with FFTW_ESTIMATE: the other planner modes run trial
// transforms on the arrays, which would overwrite the loaded image. FFTW
// ends the process when an allocation fails while it plans or runs, so the
// room it may take (transform_headroom) is made sure of first. Returns
// false, having freed what it made, when the memory or a plan is missing:
// transforms_needed says how much the run needs.
bool make_transforms(GRID* image, SPECTRUM_FORM form, TRANSFORMS* t);

// Runs the forward transform: the image's samples into `spectrum`.
void forward_transform(TRANSFORMS* t);

// Destroys the plans and releases the spectrum (HALF_SPECTRUM's is the
// image's own); a TRANSFORMS that is all
// null (zero-initialised, or already destroyed) is allowed.
void destroy_transforms(TRANSFORMS* t);

// Bytes of the spectrum's own array in `form` for a width x height image
// (none for HALF_SPECTRUM), and those the whole run needs with it: the
// image record, the spectrum and the headroom.
uint64_t spectrum_bytes(int32_t width, int32_t height, SPECTRUM_FORM form);
uint64_t transforms_needed(int32_t width, int32_t height, SPECTRUM_FORM form);

// Allocates `count` uninitialised complex coefficients, aligned for FFTW's
// vector code; from 4 MiB on, aligned to and advised onto 2 MiB pages (see
// huge_page_malloc). Returns null when the block does not fit in size_t or
// memory runs out. It is not from fftw_malloc (FFTW takes any array; this
// one is aligned as its vector code wants): release it with free_spectrum,
// never with fftw_free.
fftw_complex* new_spectrum(size_t count);

// Releases an array from new_spectrum; null is allowed.
void free_spectrum(fftw_complex* spectrum);

// Bytes that the plans of a width x height transform, their runs and the
// rest of the run after them (the writer's buffers) may take on top of the
// image and the spectrum. A bound, not an estimate: it is what must be
// reservable before planning.
uint64_t transform_headroom(int32_t width, int32_t height);

// True when `bytes` of address space can be mapped now. The room is mapped
// without being touched, so it costs no memory, and given back at once; a
// failure means a later allocation of that size would fail too (the address
// space limit, or strict overcommit).
bool address_space_free(uint64_t bytes);

#endif
