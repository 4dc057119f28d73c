# Cross build for arm64 (aarch64) with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 libraries installed beside the
# host's by multiarch (libfftw3-dev:arm64, libedit-dev:arm64,
# libgtest-dev:arm64); scripts/arm64 installs them. The programs run under
# qemu-aarch64: ctest starts the tests with it, and the tests start the
# program through a script that does (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: the arm64 libraries are in /usr/lib/aarch64-linux-gnu, their
# headers in /usr/include beside the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config must see only the arm64 .pc files, or it would hand out the
# host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The arm64 dynamic loader and C library are installed at their usual paths
# (libc6:arm64), so qemu needs no -L.
find_program(QEMU_AARCH64 qemu-aarch64)
if(QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
endif()
