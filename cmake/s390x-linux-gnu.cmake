# Cross build for s390x (64-bit IBM Z, big-endian) with Debian's cross
# compiler (g++-s390x-linux-gnu) against the s390x libraries that
# scripts/cross unpacks into OBRADA_SYSROOT; the programs run under
# qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_multiarch s390x-linux-gnu)
set(cross_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
