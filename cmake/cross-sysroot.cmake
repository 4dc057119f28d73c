# The part the cross toolchain files share (cmake/aarch64-linux-gnu.cmake,
# s390x-linux-gnu.cmake, i686-linux-gnu.cmake set cross_triplet,
# cross_multiarch and cross_emulator, then include this). The compiler is
# Debian's cross compiler (g++-TRIPLET), whose C and C++ libraries stand in
# /usr/TRIPLET; the other machine's libraries (FFTW, libedit, GoogleTest)
# are unpacked into the folder OBRADA_SYSROOT (scripts/cross does it), not
# installed beside the host's. The programs run under the emulator, which
# ctest starts the tests with; the tests start the program through a
# script that does (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

# Given on the command line; try_compile's projects get it too.
set(OBRADA_SYSROOT "" CACHE PATH "The other machine's libraries, unpacked (scripts/cross)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OBRADA_SYSROOT OBRADA_CROSS_EMULATOR)
if(NOT IS_DIRECTORY "${OBRADA_SYSROOT}/usr/lib/${cross_multiarch}")
  message(FATAL_ERROR "OBRADA_SYSROOT (${OBRADA_SYSROOT}) holds no ${cross_multiarch} libraries: "
                      "scripts/cross unpacks them")
endif()
# The compiler searches the sysroot's include and library folders after its
# own, whose C and C++ libraries come first.
set(CMAKE_SYSROOT "${OBRADA_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_multiarch})
set(CMAKE_FIND_ROOT_PATH "${OBRADA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see only the sysroot's .pc files, or it would hand out the
# host's libraries; their paths are the sysroot's.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${OBRADA_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${OBRADA_SYSROOT}/usr/lib/${cross_multiarch}/pkgconfig:${OBRADA_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# At run time the programs find the sysroot's libraries by their run path
# (some stand in /lib, some in /usr/lib), and the linker finds what those
# need in the same folders. The old kind of run path (DT_RPATH), as the new
# one serves only the program's own needs, not those of its libraries
# (libedit's libtinfo).
set(cross_library_dirs "${OBRADA_SYSROOT}/usr/lib/${cross_multiarch}"
                       "${OBRADA_SYSROOT}/lib/${cross_multiarch}")
# Given to the linker directly: CMake's own build run path would end in an
# empty entry, which the loader takes for the current folder.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--disable-new-dtags")
foreach(dir ${cross_library_dirs})
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath,${dir} -Wl,-rpath-link,${dir}")
endforeach()

# The emulator with the sysroot as the other machine's root, where
# scripts/cross links the cross compiler's C library and unpacks the C
# library's locales. The loader there would look for every library in
# folders named after each combination of the CPU's features (on s390x
# some 30 for each, 500 failed opens a run), which makes the tests that
# fail each open of a run in turn take half an hour: the tunable keeps it
# to the folders themselves. OBRADA_CROSS_EMULATOR, when given, replaces
# the command (empty: none, the kernel runs the programs itself).
if(DEFINED OBRADA_CROSS_EMULATOR)
  set(cross_emulator_command ${OBRADA_CROSS_EMULATOR})
else()
  find_program(cross_emulator_path ${cross_emulator})
  if(cross_emulator_path)
    set(cross_emulator_command ${cross_emulator_path} -L ${OBRADA_SYSROOT}
                               -E GLIBC_TUNABLES=glibc.cpu.hwcap_mask=0)
  endif()
endif()
if(cross_emulator_command)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator_command})
endif()
