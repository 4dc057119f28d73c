// obrada-spektar's command line: what to draw, from which image, into which
// file.
#ifndef OBRADA_SPEKTAR_OPTIONS_HPP
#define OBRADA_SPEKTAR_OPTIONS_HPP

#include <cstddef>
#include <cstdint>

#include "filters.hpp"

enum SPEKTAR_ACTION {
  SHOW_SPECTRUM,  // the image's spectrum, filtered when `filtered`
  SHOW_MASK,      // the filter's gain alone
  SHOW_HELP,
  SHOW_VERSION,
  BAD_OPTIONS,  // `reason` says why
};

struct SPEKTAR_OPTIONS {
  SPEKTAR_ACTION action;
  bool filtered;     // --filtar was given
  FILTER_TYPE type;  // with `filtered`, from filter_for_choice
  bool asks_order;   // and whether the filter takes --red
  float cutoff;
  int32_t order;  // Butterworth only
  bool centred;   // false with --necentrirano
  const char* input;
  const char* output;
  char reason[512];  // for BAD_OPTIONS: one line, no line feed
};

// Reads the options and the two paths as GNU getopt_long does (options
// and paths in any order, "--" ends the options, a long option may be cut
// to any unambiguous start and take its value after "="). --help and
// --version act where they stand; the first wrong option or value ends
// the parse with BAD_OPTIONS. A cutoff takes a decimal comma as the
// dialogue does. getopt_long may reorder argv.
SPEKTAR_OPTIONS parse_options(int argc, char** argv);

#endif
