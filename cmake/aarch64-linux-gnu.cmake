# Cross build for arm64 (aarch64) with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 libraries that scripts/cross
# unpacks into OBRADA_SYSROOT; the programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(cross_multiarch aarch64-linux-gnu)
set(cross_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
