# Cross build against a Debian root file system used as the sysroot (made by ./run cross with
# mmdebstrap), run under qemu user emulation. Included by the per-architecture toolchain files,
# which set QUOR_CROSS_TRIPLET (compiler prefix), QUOR_CROSS_MULTIARCH (Debian's library folder),
# QUOR_CROSS_LOADER (the program loader's path) and QUOR_CROSS_QEMU (the emulator).
set(CMAKE_SYSTEM_NAME Linux)
if(NOT DEFINED QUOR_CROSS_SYSROOT)
  set(QUOR_CROSS_SYSROOT "$ENV{QUOR_CROSS_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${QUOR_CROSS_SYSROOT}/usr/lib/${QUOR_CROSS_MULTIARCH}")
  message(FATAL_ERROR "QUOR_CROSS_SYSROOT (${QUOR_CROSS_SYSROOT}) is not a ${QUOR_CROSS_MULTIARCH} root: make it with ./run cross")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CrossSysroot.cmake)

# The target's programs name the sysroot's loader and libraries themselves, so the emulator
# needs no prefix (qemu's -L would also redirect every path the tests use, "/etc" included)
# and a program a test starts runs through binfmt_misc as it is.
# DT_RPATH rather than DT_RUNPATH: it also serves the libraries' own dependencies (ICU's data).
# The loader and the C and C++ runtime are the root's own, or those of QUOR_CROSS_RUNTIME (the
# cross compiler's folder) for a root that holds only the other libraries.
set(_quor_runtime "${QUOR_CROSS_SYSROOT}")
set(_quor_rpath "")
if(DEFINED QUOR_CROSS_RUNTIME)
  set(_quor_runtime "${QUOR_CROSS_RUNTIME}")
  set(_quor_rpath "${QUOR_CROSS_RUNTIME}/lib:")
  # The libraries' own dependencies (libstdc++, libm) are there too, where the linker does not
  # look for them by itself: a C program linked against the library needs them named.
  add_link_options(-Wl,-rpath-link,${QUOR_CROSS_RUNTIME}/lib)
endif()
add_link_options(-Wl,--disable-new-dtags -Wl,--dynamic-linker=${_quor_runtime}${QUOR_CROSS_LOADER}
  -Wl,-rpath,${_quor_rpath}${QUOR_CROSS_SYSROOT}/lib/${QUOR_CROSS_MULTIARCH}:${QUOR_CROSS_SYSROOT}/usr/lib/${QUOR_CROSS_MULTIARCH})
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOR_CROSS_QEMU})
