# Build for the unit itself: 32-bit big-endian PowerPC Linux, with Debian's cross compiler
# (g++-powerpc-linux-gnu). The target's libraries come from QUOR_CROSS_SYSROOT only (default
# the compiler's own /usr/powerpc-linux-gnu); ./run cross powerpc makes one in
# /var/cache/quor-cross/powerpc (docs/powerpc-build.md).
#
# Only for the unit: its kernel answers the appliance's system calls 401 and 405, which on
# 32-bit PowerPC Linux are other system calls. Never run such a build under an emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(QUOR_CROSS_TRIPLET powerpc-linux-gnu)
set(QUOR_CROSS_MULTIARCH powerpc-linux-gnu)
if(NOT DEFINED QUOR_CROSS_SYSROOT)
  set(QUOR_CROSS_SYSROOT "$ENV{QUOR_CROSS_SYSROOT}")
endif()
if(QUOR_CROSS_SYSROOT STREQUAL "")
  set(QUOR_CROSS_SYSROOT /usr/powerpc-linux-gnu)
endif()
if(NOT IS_DIRECTORY "${QUOR_CROSS_SYSROOT}")
  message(FATAL_ERROR "QUOR_CROSS_SYSROOT (${QUOR_CROSS_SYSROOT}) does not exist: see docs/powerpc-build.md")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CrossSysroot.cmake)
# The sysroot's libraries (ICU) need the compiler's own libstdc++, which the linker does not
# look for in there: name the folders it may search for the libraries' dependencies. Nothing
# of this is recorded in the programs; the unit's loader finds its libraries itself.
add_link_options(-Wl,-rpath-link,/usr/${QUOR_CROSS_TRIPLET}/lib:${QUOR_CROSS_SYSROOT}/usr/lib/${QUOR_CROSS_MULTIARCH}:${QUOR_CROSS_SYSROOT}/usr/lib:${QUOR_CROSS_SYSROOT}/lib)

add_compile_definitions(QUOR_TARGET_UNIT=1)
