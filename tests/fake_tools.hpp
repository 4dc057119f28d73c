// Folders to put on a run's PATH in place of the machine's: fake programs
// that only exist, to show that the conversion hints do not depend on
// what the PATH holds.
#ifndef OBRADA_FAKE_TOOLS_HPP
#define OBRADA_FAKE_TOOLS_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.hpp"

// Makes `folder` (when missing) and in it an executable script for each
// name, which does nothing.
inline void fake_programs(const std::string& folder, const std::vector<std::string>& names) {
  mkdir(folder.c_str(), 0755);
  for (const std::string& name : names) {
    write_file(folder + "/" + name, "#!/bin/sh\nexit 0\n");
    chmod((folder + "/" + name).c_str(), 0755);
  }
}

// The netpbm programs the hints name.
inline const std::vector<std::string> kNetpbmPrograms = {
    "pnmtoplainpnm", "ppmtopgm", "pngtopnm", "jpegtopnm", "tifftopnm", "giftopnm", "bmptopnm"};

// The shell words that run the program with `folder` as its only PATH.
inline std::string with_path(const std::string& folder) {
  return "export PATH='" + folder + "'";
}

#endif
