// The reader's vector kernels against the rule they stand in for, on
// buffers that end at an unreadable page: everything a kernel takes must be
// what the portable reader takes, value for value, and it may stop only
// where the portable reader has to decide (or where it runs out of room or
// of bytes for a block).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pgm_read_simd.hpp"
#include "read_kernels.hpp"

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Bytes between two unreadable pages, against the first or against the
// second: a kernel that reads before its start or past its end faults.
struct GUARDED {
  unsigned char* base = nullptr;
  size_t mapped = 0;
  unsigned char* bytes = nullptr;
};

GUARDED guard(const std::string& text, bool at_front) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t inner = (text.size() + page - 1) / page * page;
  GUARDED g;
  g.mapped = inner + 2 * page;
  void* m = mmap(nullptr, g.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return g;
  g.base = static_cast<unsigned char*>(m);
  mprotect(g.base, page, PROT_NONE);
  mprotect(g.base + page + inner, page, PROT_NONE);
  g.bytes = at_front ? g.base + page : g.base + page + inner - text.size();
  memcpy(g.bytes, text.data(), text.size());
  return g;
}

void unguard(const GUARDED& g) {
  if (g.base) munmap(g.base, g.mapped);
}

// The length of the digit run at q, counting no further than `end`.
size_t run_of_digits(const unsigned char* q, const unsigned char* end) {
  size_t n = 0;
  while (q + n < end && is_digit(q[n])) n++;
  return n;
}

class Kernel : public ::testing::TestWithParam<KernelName> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    kernel = sample_kernel(GetParam().kernel);
    ASSERT_NE(kernel, nullptr);
  }

  // Runs the kernel on `text` (from `start`) with `room` samples and checks
  // its result against the rule. Returns what it did.
  SAMPLE_RUN check(const std::string& text, size_t start, size_t room) {
    const double poison = -12345.5;
    std::vector<double> out(2 * (room + 1), poison);
    // Against the front guard the kernel sees only the bytes from its start.
    {
      const GUARDED g = guard(text.substr(start), true);
      EXPECT_NE(g.bytes, nullptr);
      if (!g.bytes) return SAMPLE_RUN{};
      kernel(g.bytes, g.bytes + text.size() - start, reinterpret_cast<double(*)[2]>(out.data()),
             room);
      unguard(g);
    }
    const std::vector<double> front = out;
    out.assign(out.size(), poison);
    const GUARDED g = guard(text, false);
    EXPECT_NE(g.bytes, nullptr);
    if (!g.bytes) return SAMPLE_RUN{};
    const unsigned char* p = g.bytes + start;
    const unsigned char* end = g.bytes + text.size();
    const SAMPLE_RUN run = kernel(p, end, reinterpret_cast<double(*)[2]>(out.data()), room);
    const std::string where = "kernel stopped at " + std::to_string(start + run.bytes) + " after " +
                              std::to_string(run.samples) + " samples";
    EXPECT_EQ(out, front) << "the bytes before its start made a difference; " << where;

    EXPECT_LE(run.samples, room) << where;
    EXPECT_LE(run.bytes, static_cast<size_t>(end - p)) << where;
    // Walk the consumed bytes the portable way: every number in them must
    // be a whole number the kernel wrote, in order, with its value.
    const unsigned char* q = p;
    const unsigned char* stop = p + run.bytes;
    size_t k = 0;
    uint32_t largest = 0;
    while (q < stop) {
      if (is_space(*q)) {
        q++;
        continue;
      }
      const size_t n = run_of_digits(q, end);
      EXPECT_TRUE(n >= 1 && n <= 8 && q + n < end && is_space(q[n]) && q + n <= stop)
          << "took a number it may not take at " << (q - g.bytes) << "; " << where;
      if (n < 1 || n > 8) break;
      uint32_t v = 0;
      for (size_t j = 0; j < n; j++) v = v * 10 + (q[j] - '0');
      largest = v > largest ? v : largest;
      EXPECT_LT(k, run.samples) << where;
      if (k < run.samples) {
        EXPECT_EQ(out[2 * k], static_cast<double>(v)) << "sample " << k << "; " << where;
        EXPECT_EQ(out[2 * k + 1], 0.0) << "sample " << k << "; " << where;
      }
      k++;
      q += n;
    }
    EXPECT_EQ(k, run.samples) << where;
    EXPECT_EQ(run.largest, largest) << where;
    for (size_t j = 2 * run.samples; j < out.size(); j++) {
      if (out[j] != poison) {
        ADD_FAILURE() << "wrote past its samples; " << where;
        break;
      }
    }
    // A stop is allowed only when the room is used up, when the bytes left
    // cannot hold a block, or when what follows the white space at the stop
    // is not a number the kernel may take.
    if (run.samples < room && end - stop >= kSampleReach) {
      const unsigned char* t = stop;
      while (t < end && is_space(*t)) t++;
      const size_t n = t < end ? run_of_digits(t, end) : 0;
      const bool takeable = n >= 1 && n <= 8 && t + n < end && is_space(t[n]);
      EXPECT_FALSE(takeable) << "stopped before a plain number at " << (t - g.bytes) << "; "
                             << where;
    }
    unguard(g);
    return run;
  }

  SAMPLE_KERNEL kernel = nullptr;
};

// Bytes next to the digits and the white space in the code table, the top
// bytes where eight-byte arithmetic carries, and the signs.
const unsigned char kOdd[] = {'+', '-', '/',  ':',  0x00, 0x08, 0x0E, 0x1F,
                              '!', 'x', 0x7F, 0x80, 0xB0, 0xFA, 0xFF, '#'};

std::string number_of(RNG* r, unsigned digits) {
  std::string s;
  for (unsigned j = 0; j < digits; j++) s += static_cast<char>('0' + r->below(10));
  return s;
}

// Plain numbers of one to nine digits between runs of any white space, with
// an odd byte now and then when `odd` is set.
std::string random_text(RNG* r, size_t size, bool odd) {
  std::string s;
  while (s.size() < size) {
    const uint32_t kind = r->below(100);
    if (kind < 3) {
      s += std::string(1 + r->below(90), kSpaces[r->below(6)]);
    } else if (odd && kind < 6) {
      s += static_cast<char>(kOdd[r->below(sizeof kOdd)]);
    } else if (kind < 8) {
      s += number_of(r, 9 + r->below(12));  // too long for a kernel, some too large
    } else {
      s += number_of(r, 1 + r->below(r->below(2) ? 3 : 9));
    }
    const unsigned blanks = 1 + (r->below(4) == 0 ? r->below(3) : 0);
    for (unsigned j = 0; j < blanks; j++) s += kSpaces[r->below(8) < 3 ? r->below(6) : 0];
  }
  return s;
}

// Runs of plain numbers with now and then a long number or an odd byte,
// read as the reader does: the kernel, then the portable code for whatever
// it hands back (here: skipped up to the next white space), and so on.
TEST_P(Kernel, DrivenLikeTheReader) {
  RNG r{3};
  for (int round = 0; round < 30; round++) {
    std::string text;
    const uint32_t digits = 1 + r.below(5);
    while (text.size() < 8000) {
      const uint32_t k = r.below(1000);
      if (k < 8) {
        text += number_of(&r, 9 + r.below(4));
      } else if (k < 12) {
        text += static_cast<char>(kOdd[r.below(sizeof kOdd)]);
      } else {
        text += number_of(&r, 1 + r.below(digits));
      }
      text += k % 16 == 0 ? std::string(1 + k % 3, kSpaces[k % 6]) : " ";
    }
    size_t at = 0;
    while (at < text.size()) {
      at += check(text, at, 5000).bytes;
      while (at < text.size() && is_space(text[at])) at++;
      while (at < text.size() && !is_space(text[at])) at++;
    }
    if (HasFailure()) return;
  }
}

TEST_P(Kernel, TakesEveryPlainNumberOfRandomText) {
  RNG r{1};
  for (int round = 0; round < 400; round++) {
    const std::string text = random_text(&r, 50 + r.below(3000), false);
    check(text, 0, 4000);
  }
}

TEST_P(Kernel, StopsAtOddBytesAndLongNumbers) {
  RNG r{2};
  for (int round = 0; round < 400; round++) {
    const std::string text = random_text(&r, 50 + r.below(3000), true);
    // Start at the beginning or just after a number, as the reader does.
    size_t start = 0;
    if (round % 2) {
      start = r.below(static_cast<uint32_t>(text.size()));
      while (start < text.size() && start > 0 && is_digit(text[start - 1])) start++;
    }
    check(text, start, 1 + r.below(round % 3 ? 4000 : 40));
  }
}

// Every digit count and every white-space byte, with the number at every
// place of a block, its end right before the buffer's end included, and
// numbers as long as a block or longer.
TEST_P(Kernel, EveryLengthAtEveryPlace) {
  for (unsigned digits : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 63, 64, 65, 130}) {
    for (char space : kSpaces) {
      for (size_t lead = 0; lead < 100; lead++) {
        const std::string number = std::string(digits - 1, '9') + "7";
        std::string text = std::string(lead, ' ') + number + space;
        const std::string tail = std::string(1 + lead % 3, space) + "1 ";
        check(text + tail, 0, 10);
        check(text, 0, 10);                             // the number's terminator is the last byte
        check(text.substr(0, text.size() - 1), 0, 10);  // no terminator at all
        // Leading zeros count as digits.
        check(std::string(lead, space) + std::string(digits, '0') + space + "5" +
                  std::string(80, ' '),
              0, 10);
      }
    }
  }
}

TEST_P(Kernel, EveryOddByteAfterANumber) {
  for (int b = 0; b < 256; b++) {
    for (size_t lead = 0; lead < 70; lead += 3) {
      std::string text = std::string(lead, '\n') + "12 345";
      text += static_cast<char>(b);
      text += " 6 " + std::string(100, ' ');
      EXPECT_GE(check(text, 0, 10).samples, is_space(static_cast<unsigned char>(b)) ? 2u : 1u)
          << "byte " << b;
    }
  }
}

TEST_P(Kernel, RoomEndsTheRun) {
  std::string text;
  for (int i = 0; i < 300; i++) text += std::to_string(i) + (i % 16 == 15 ? "\n" : " ");
  text += std::string(100, ' ');
  for (size_t room = 1; room < 300; room += 7) EXPECT_EQ(check(text, 0, room).samples, room);
}

INSTANTIATE_TEST_SUITE_P(Vector, Kernel, ::testing::ValuesIn(kVectorKernels),
                         [](const ::testing::TestParamInfo<KernelName>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
