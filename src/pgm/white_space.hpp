// The one notion of white space that separates the numbers of a PGM file
// (pgm_read.cpp) and the answers of the dialogue (answers.cpp, terminal.cpp).
#ifndef OBRADA_WHITE_SPACE_HPP
#define OBRADA_WHITE_SPACE_HPP

// True for the C locale's white space: blank, \t, \n, \v, \f and \r,
// whatever the locale is. `c` is a character as getc returns it, a byte
// (unsigned char) or a plain char, all without a cast: converted to
// unsigned, EOF and the negative values of a signed char land far above
// every white-space code. Unsigned rather than int because one subtraction
// and compare then covers \t to \r: with an int the reader's portable scan
// of the samples ran 3 % more instructions.
inline bool is_space(unsigned c) {
  return c == ' ' || c - '\t' <= unsigned{'\r' - '\t'};
}

#endif
