#include "spectrum_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filter_gains.hpp"

namespace {

// How the values of the half spectrum are kept between the two passes.
// PAIRED: one value per coefficient of the half, which serves its mirror
// too: the plain spectrum, an ideal filter's (whose gains of 1 or 0 are
// applied when the picture is placed), and one whose gains are the same at
// a coefficient and at its mirror (any filter on even sides: the distances
// from the middle agree). SEPARATE: each half row's own values and those
// of its mirrors.
enum STORE { PAIRED, SEPARATE };

// An ideal filter's gains along a row, by the distance ax of a column from
// the middle one: `below` where ax < at, `from` from there on. The distance
// from the middle grows with ax (each step of it is correctly rounded, so
// monotonic), so an ideal gain switches once at most.
struct STEP {
  int32_t at;
  double below, from;
};

// What the passes share: the scratch rows, the gains by distance from the
// middle row and column, and where the values of each half row are kept in
// the record, as doubles from its start (`values`, a row of `stored` doubles
// per half row).
struct SCRATCH {
  double (*scaled)[2];  // a row of coefficients times their gains
  double* logs;         // a row of values
  double* gains;        // [ay * ax_count + ax]
  STEP* steps;          // an ideal filter's, [ay], in place of its gains
  int32_t ax_count;
  STORE store;
  size_t values;
  size_t stored;
};

// ratio^2 into *p: true where that is the C library's pow(ratio, 2.0). The
// exact square as p + e (Dekker's product: the split halves multiply
// exactly, and no step is fused); the library's pow is within about
// 0.52 ulp of the exact value, so where the exact value lies less than
// 0.4 ulp from p, p is the only double it can return. Near the midway
// between two doubles (a fifth of the ratios), at a power of two (where
// the ulp below p is half the one above) and outside 2^-450 .. 2^450 it is
// false. No branch: the callers' loops run on vectors.
inline bool square_of_ratio(double ratio, double* p_out) {
  const double split = 0x1p27 + 1.0;
  const double t = split * ratio;
  const double high = t - (t - ratio);
  const double low = ratio - high;
  const double p = ratio * ratio;
  const double e = ((high * high - p) + 2.0 * high * low) + low * low;
  uint64_t bits;
  memcpy(&bits, &p, sizeof bits);
  bits &= 0x7ff0000000000000ull;  // p's power of two
  double power;
  memcpy(&power, &bits, sizeof power);
  const double ulp = power * 0x1p-52;
  *p_out = p;
  return (ratio >= 0x1p-450) & (ratio <= 0x1p+450) & (p != power) & (std::fabs(e) < 0.4 * ulp);
}

// The gains of the filter for every distance (ax, ay) of a coefficient
// from the middle, each computed once by the definition, as
// filter_by_definition takes it: the offsets over the sizes. On a square
// image ax / w and ay / h are the same divisions and the sum commutes, so
// (ax, ay) and (ay, ax) have the same distance, bit for bit, and one gain.
void fill_gains(const SPECTRUM_FILTER* f, int32_t w, int32_t h, int32_t ay_count, SCRATCH* s) {
  const size_t n = static_cast<size_t>(s->ax_count);
  // The columns' squares once (the row scratch is free until the rows).
  double* const fx2 = s->logs;
  for (int32_t ax = 0; ax < s->ax_count; ax++) fx2[ax] = axis_square(ax, w);
  const bool square_power = f->type == BUTTERWORTH_LOW_PASS && f->order == 2;
  // Not a constant, as in power_of_ratio: the call stays the library's.
  const double library_order = static_cast<double>(f->order);
  const float c2 = f->cutoff * f->cutoff;
  for (int32_t ay = 0; ay < ay_count; ay++) {
    const double fy2 = axis_square(ay, h);
    double* row = s->gains + static_cast<size_t>(ay) * n;
    // On a square image the columns before ay come from the rows before
    // this one, mirrored below.
    const int32_t start = w == h ? std::min(ay, s->ax_count) : 0;
    if (!square_power) {
      for (int32_t ax = start; ax < s->ax_count; ax++) {
        row[ax] = spectrum_gain(f, distance_of_squares(fx2[ax], fy2));
      }
      continue;
    }
    // spectrum_gain's steps for order 2 with no branch and no call, so
    // that the loop runs on vectors; where the power needs the library the
    // ratio is kept negated (a gain is never negative, and a ratio of +0
    // becomes -0, its sign set too), and its power taken after as
    // power_of_ratio takes it.
    double* __restrict gains = row;
    for (int32_t ax = start; ax < s->ax_count; ax++) {
      const double d = distance_of_squares(fx2[ax], fy2);
      const double ratio = c2 == 0.0f ? 0.0 : c2 / (d * d);
      double p;
      const bool known = square_of_ratio(ratio, &p);
      const double gain = 1.0 / (1.0 + p);
      gains[ax] = known ? gain : -ratio;
    }
    for (int32_t ax = start; ax < s->ax_count; ax++) {
      if (std::signbit(row[ax])) row[ax] = 1.0 / (1.0 + std::pow(-row[ax], library_order));
    }
  }
  if (w != h) return;
  // gains[ay][ax] = gains[ax][ay] for ax < ay, in blocks of 64 x 64 so that
  // the reads down the columns stay in the cache.
  constexpr int32_t kBlock = 64;
  for (int32_t y0 = 0; y0 < ay_count; y0 += kBlock) {
    const int32_t y1 = std::min(y0 + kBlock, ay_count);
    for (int32_t x0 = 0; x0 < y1; x0 += kBlock) {
      for (int32_t ay = y0; ay < y1; ay++) {
        const int32_t x1 = std::min(x0 + kBlock, ay);
        for (int32_t ax = x0; ax < x1; ax++) {
          s->gains[static_cast<size_t>(ay) * n + ax] = s->gains[static_cast<size_t>(ax) * n + ay];
        }
      }
    }
  }
}

// The ideal filters by name: a filter added later takes the general path.
bool is_ideal(const SPECTRUM_FILTER* f) {
  return f->type == IDEAL_LOW_PASS || f->type == IDEAL_HIGH_PASS;
}

// An ideal filter's step for every distance ay of a row from the middle
// one, each found by bisection: a few gains a row in place of every one.
void fill_steps(const SPECTRUM_FILTER* f, int32_t w, int32_t h, int32_t ay_count, SCRATCH* s) {
  const int32_t last = s->ax_count - 1;
  for (int32_t ay = 0; ay < ay_count; ay++) {
    const double fy2 = axis_square(ay, h);
    auto gain = [&](int32_t ax) {
      return spectrum_gain(f, distance_of_squares(axis_square(ax, w), fy2));
    };
    const double below = gain(0);
    const double end = gain(last);
    if (end == below) {
      s->steps[ay] = STEP{last + 1, below, below};
      continue;
    }
    // gain(lo) is `below`, gain(hi) is not.
    int32_t lo = 0, hi = last;
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      (gain(mid) == below ? lo : hi) = mid;
    }
    s->steps[ay] = STEP{hi, below, end};
  }
}

int32_t distance(int32_t i, int32_t middle) {
  return i < middle ? middle - i : i - middle;
}

const double* gains_of_row(const SCRATCH* s, int32_t y, int32_t h) {
  return s->gains + static_cast<size_t>(distance(y, h / 2)) * static_cast<size_t>(s->ax_count);
}

const STEP& step_of(const SCRATCH* s, int32_t y, int32_t h) {
  return s->steps[distance(y, h / 2)];
}

// The largest re^2 + im^2 of coefficients c[a .. b] (none when b < a).
double top_square(const double (*c)[2], int32_t a, int32_t b) {
  double top = 0.0;
  for (int32_t x = a; x <= b; x++) {
    const double q = c[x][0] * c[x][0] + c[x][1] * c[x][1];
    top = q > top ? q : top;
  }
  return top;
}

// Sets to +0 the values of coefficients a .. b of a row placed with the
// shift sx (coefficient x at x + sx up to `first`, then at x - first).
void zero_placed(double* to, int32_t a, int32_t b, int32_t sx, int32_t first) {
  for (int32_t x = a; x <= b && x < first; x++) to[x + sx] = 0.0;
  for (int32_t x = std::max(a, first); x <= b; x++) to[x - first] = 0.0;
}

// The values that half row r gives, into its place in the record: its
// coefficients' log(1 + |G F|), x = 0 .. row - 1 (G 1 unfiltered and, until
// the picture is placed, for an ideal filter), and for SEPARATE then those
// of their mirrors (w - x, h - r), x = 1 .. w - row, each with its own
// gain. Returns the largest |G F| (for an ideal filter, of the coefficients
// it keeps).
double row_values(GRID* image, int32_t r, const SPECTRUM_FILTER* filter, LOG_KERNEL log,
                  SCRATCH* s) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t row = w / 2 + 1;
  const int32_t mirrored = w - row;
  const int32_t hx = w / 2;
  const double(*own)[2] = image->data + static_cast<size_t>(r) * row;
  double* to = &image->data[0][0] + s->values + static_cast<size_t>(r) * s->stored;
  // Straight to their place when it lies beyond this row's coefficients;
  // the values never reach those of the rows before it, still to come.
  const bool direct = to >= &image->data[static_cast<size_t>(r + 1) * row][0];
  double* values = direct ? to : s->logs;
  double largest = 0.0;
  if (!filter) {
    largest = log_magnitudes(own, static_cast<size_t>(row), values, log);
  } else if (is_ideal(filter)) {
    // An ideal filter's gains are 1 or 0, so the value of G F is the plain
    // one times G, bit for bit (1 L is L; 0 L and log(1 + |0 F|) are both
    // +0). The largest kept magnitude is the square root of the largest
    // kept square, as the square root is monotonic.
    log_magnitudes(own, static_cast<size_t>(row), values, log);
    // Coefficient x < row has the distance hx - x; its mirror, at column
    // w - x of row h - r, the distance w - x - hx.
    const STEP g = step_of(s, r, h);
    const STEP g2 = step_of(s, r == 0 ? 0 : h - r, h);
    const int32_t split2 = w - hx - g2.at;  // mirrors up to it are `from`
    double top = 0.0;
    if (g.below != 0.0) top = std::max(top, top_square(own, std::max(0, hx - g.at + 1), hx));
    if (g.from != 0.0) top = std::max(top, top_square(own, 0, hx - g.at));
    if (g2.below != 0.0) top = std::max(top, top_square(own, std::max(1, split2 + 1), mirrored));
    if (g2.from != 0.0) top = std::max(top, top_square(own, 1, std::min(mirrored, split2)));
    largest = std::sqrt(top);
  } else {
    // G F as obrada's filter takes it, re and im each times G (the mirror
    // is the conjugate: the sign of im does not reach the magnitude).
    // x < row is at most hx: its distance is hx - x.
    const double* gains = gains_of_row(s, r, h);
    for (int32_t x = 0; x < row; x++) {
      const double g = gains[hx - x];
      s->scaled[x][0] = own[x][0] * g;
      s->scaled[x][1] = own[x][1] * g;
    }
    if (s->store == SEPARATE) {
      const double* gains2 = gains_of_row(s, r == 0 ? 0 : h - r, h);
      for (int32_t x = 1; x <= mirrored; x++) {
        const double g = gains2[distance(w - x, hx)];
        s->scaled[row + x - 1][0] = own[x][0] * g;
        s->scaled[row + x - 1][1] = own[x][1] * g;
      }
    }
    largest = log_magnitudes(s->scaled, s->stored, values, log);
  }
  if (!direct) memcpy(to, values, s->stored * sizeof(double));
  return largest;
}

// The picture from the values kept, as plain doubles row by row from the
// record's start: coefficient (x, y) at ((x + sx) mod w, (y + sy) mod h).
// A coefficient beyond the half, x >= row, is the mirror of (w - x, h - y):
// PAIRED, the value of that one; SEPARATE, the value kept for it in row
// h - y's slot row + (w - x) - 1. With `gains` (an ideal filter) each value
// is multiplied by the gain at the coefficient's own place.
void place_values(GRID* image, int32_t sx, int32_t sy, const SCRATCH* s, bool gains) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t row = w / 2 + 1;
  const int32_t hx = w / 2;
  double* all = &image->data[0][0];
  // Coefficient x stands at x + sx up to `first`, at x - first from there.
  const int32_t first = w - sx;
  for (int32_t to_y = 0; to_y < h; to_y++) {
    const int32_t y = to_y >= sy ? to_y - sy : to_y + h - sy;
    const double* own = all + s->values + static_cast<size_t>(y) * s->stored;
    const double* mirror = all + s->values + static_cast<size_t>(y == 0 ? 0 : h - y) * s->stored;
    if (s->store == SEPARATE) mirror += row - 1;
    double* to = all + static_cast<size_t>(to_y) * static_cast<size_t>(w);
    const int32_t split = std::min(row, first);
    for (int32_t x = 0; x < split; x++) to[x + sx] = own[x];
    for (int32_t x = first; x < row; x++) to[x - first] = own[x];
    for (int32_t x = row; x < first; x++) to[x + sx] = mirror[w - x];
    for (int32_t x = std::max(row, first); x < w; x++) to[x - first] = mirror[w - x];
    if (!gains) continue;
    // An ideal filter's: 1 L is L, and 0 L is +0 (L >= 0). Columns
    // hx - at + 1 .. hx + at - 1 have the gain `below`, the others `from`.
    const STEP g = step_of(s, y, h);
    if (g.below == 0.0) {
      zero_placed(to, std::max(0, hx - g.at + 1), std::min(w - 1, hx + g.at - 1), sx, first);
    }
    if (g.from == 0.0) {
      zero_placed(to, 0, hx - g.at, sx, first);
      zero_placed(to, hx + g.at, w - 1, sx, first);
    }
  }
}

}  // namespace

double power_of_ratio(double ratio, int32_t order) {
  const double library = static_cast<double>(order);  // not a constant: see below
  double p;
  if (order == 2 && square_of_ratio(ratio, &p)) return p;
  // The order as a value known only at run time: with a constant 2.0 the
  // compiler would make the call a multiplication, which is not always the
  // library's bits.
  return std::pow(ratio, library);
}

double spectrum_gain(const SPECTRUM_FILTER* f, double d) {
  if (f->type != BUTTERWORTH_LOW_PASS || f->order != 2) {
    return gain_at_distance(f->type, d, f->cutoff, f->order);
  }
  // gain_at_distance's steps, the power from power_of_ratio.
  const float c2 = f->cutoff * f->cutoff;
  const double ratio = c2 == 0.0f ? 0.0 : c2 / (d * d);
  return 1.0 / (1.0 + power_of_ratio(ratio, f->order));
}

bool log_half_spectrum(GRID* image, FRAME frame, const SPECTRUM_FILTER* filter, LOG_KERNEL log,
                       double* largest) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const size_t n = static_cast<size_t>(w);
  const size_t row = n / 2 + 1;
  const size_t count = n * static_cast<size_t>(h);
  SCRATCH s{};
  // A filter of gains other than 1 or 0 takes a logarithm of each G F.
  const bool graded = filter && !is_ideal(filter);
  // On even sides distance(w - x, w / 2) is distance(x, w / 2) (and so for
  // the rows): a coefficient and its mirror have one gain.
  s.store = graded && (w % 2 != 0 || h % 2 != 0) ? SEPARATE : PAIRED;
  // Kept at the record's end: the values of the last half rows, made
  // first, lie beyond every coefficient still to come, and the picture
  // (count doubles from the start) never reaches the values.
  s.stored = s.store == SEPARATE ? n : row;
  s.values = 2 * count - s.stored * static_cast<size_t>(h);
  s.logs = static_cast<double*>(malloc(n * sizeof(double)));
  const int32_t ay_count = h - h / 2 > h / 2 ? h - h / 2 : h / 2 + 1;
  s.ax_count = w - w / 2 > w / 2 ? w - w / 2 : w / 2 + 1;
  const size_t gain_count = static_cast<size_t>(ay_count) * static_cast<size_t>(s.ax_count);
  // Between the half spectrum's coefficients and the values kept at the
  // record's end lies room the rows' transform used and nothing reads
  // again (on even sides about a quarter of the record): the gains go
  // there when they fit, on pages already touched, in place of a table of
  // their own. They are read only while the values are made, before the
  // picture is placed.
  const size_t coefficients_end = 2 * row * static_cast<size_t>(h);
  double* gains_room = nullptr;
  if (graded && s.values >= coefficients_end && s.values - coefficients_end >= gain_count) {
    gains_room = &image->data[0][0] + coefficients_end;
  }
  if (graded) {
    s.gains = gains_room ? gains_room : static_cast<double*>(malloc(gain_count * sizeof(double)));
  } else if (filter) {
    s.steps = static_cast<STEP*>(malloc(static_cast<size_t>(ay_count) * sizeof(STEP)));
  }
  if (graded) s.scaled = static_cast<double(*)[2]>(malloc(n * sizeof(double[2])));
  const bool room = s.logs && (!graded || (s.gains && s.scaled)) && (!filter || graded || s.steps);
  if (room) {
    if (graded) fill_gains(filter, w, h, ay_count, &s);
    if (filter && !graded) fill_steps(filter, w, h, ay_count, &s);
    double top = 0.0;
    // From the last row up: row r's values cover the coefficients of rows
    // r and later only.
    for (int32_t r = h - 1; r >= 0; r--) {
      const double m = row_values(image, r, filter, log, &s);
      top = m > top ? m : top;
    }
    place_values(image, frame.centred ? w / 2 : 0, frame.centred ? h / 2 : 0, &s,
                 filter && !graded);
    *largest = top;
  }
  free(s.scaled);
  free(s.logs);
  if (s.gains != gains_room) free(s.gains);
  free(s.steps);
  return room;
}
void centre_in_place(GRID* grid) {
  const size_t w = static_cast<size_t>(grid->width);
  const size_t h = static_cast<size_t>(grid->height);
  // As doubles, two to a sample: a right rotation by s samples is a left
  // one by n - s, so sample i lands at (i + s) mod n.
  double* all = &grid->data[0][0];
  const size_t sy = h / 2;
  std::rotate(all, all + 2 * (h - sy) * w, all + 2 * h * w);
  const size_t sx = w / 2;
  for (size_t y = 0; y < h; y++) {
    double* row = all + 2 * y * w;
    std::rotate(row, row + 2 * (w - sx), row + 2 * w);
  }
}

void gain_levels(GRID* grid, FILTER_TYPE type, float cutoff, int32_t order, FRAME frame) {
  filter_gains(grid, type, cutoff, order);
  const size_t count = static_cast<size_t>(grid->width) * static_cast<size_t>(grid->height);
  for (size_t i = 0; i < count; i++) grid->data[i][0] *= 255.0;
  if (frame.centred) centre_in_place(grid);
}
