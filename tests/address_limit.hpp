// Whether a test that caps the program's address space (ulimit -v) can do
// its job here: natively the program starts in far less room than any such
// test leaves it, but under an emulator (qemu-user runs a build for another
// machine) the limit also counts the emulator's own buffers, and the
// program does not even start.
#ifndef OBRADA_TESTS_ADDRESS_LIMIT_HPP
#define OBRADA_TESTS_ADDRESS_LIMIT_HPP

#include <string>

// Empty when the program, with its address space capped at `kib` KiB,
// starts (says anything at all); otherwise why a test that caps it
// there cannot tell the program's behaviour from its surroundings'.
std::string address_limit_unusable(long kib);

#define REQUIRE_ADDRESS_LIMIT(kib) \
  if (const std::string why = address_limit_unusable(kib); !why.empty()) GTEST_SKIP() << why

#endif
