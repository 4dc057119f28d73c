// The one notion of white space that separates the numbers of a PGM file
// (pgm_read.cpp) and the answers of the dialogue (answers.cpp, terminal.cpp).
#ifndef OBRADA_WHITE_SPACE_HPP
#define OBRADA_WHITE_SPACE_HPP

// True for the C locale's white space: blank, \t, \n, \v, \f and \r,
// whatever the locale is. `c` is a character as getc returns it, a byte
// (unsigned char) or a plain char, all without a cast: EOF and the negative
// values of a signed char are not white space, as no byte above 127 is.
inline bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

#endif
