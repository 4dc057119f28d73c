# Cross build for 32-bit x86 (Debian's i386) with Debian's cross compiler
# (g++-i686-linux-gnu) against the i386 libraries that scripts/cross
# unpacks into OBRADA_SYSROOT. An x86-64 kernel with IA32 emulation runs the
# programs itself; they load the cross compiler's C library, so the host
# needs no 32-bit libraries. scripts/cross gives qemu-i386 as
# OBRADA_CROSS_EMULATOR where the kernel cannot.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_multiarch i386-linux-gnu)
set(cross_emulator "")
if(NOT DEFINED OBRADA_CROSS_EMULATOR)
  set(OBRADA_CROSS_EMULATOR "")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
       " -Wl,--dynamic-linker=/usr/i686-linux-gnu/lib/ld-linux.so.2"
       " -Wl,-rpath,/usr/i686-linux-gnu/lib")
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
