# The target's libraries come from QUOR_CROSS_SYSROOT and from nowhere else: find_* and
# pkg-config look only there, so a library missing from it fails the configure step, naming
# the library, instead of the build host's copy being taken. Included by the toolchain files,
# which set QUOR_CROSS_SYSROOT, QUOR_CROSS_TRIPLET (compiler prefix) and QUOR_CROSS_MULTIARCH
# (Debian's library folder).
#
# Two layouts are read: a root file system (usr/include, usr/lib[/multiarch]) and the cross
# compiler's own folder (/usr/<triplet> with include and lib directly, where Debian's cross
# packages install). The compiler keeps taking its C and C++ libraries from that folder;
# other roots become its --sysroot. Its own folder cannot: the linker scripts there name
# absolute paths that the linker would look for a second time inside it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUOR_CROSS_SYSROOT)

set(CMAKE_C_COMPILER ${QUOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUOR_CROSS_MULTIARCH})

get_filename_component(_quor_root "${QUOR_CROSS_SYSROOT}" REALPATH)
get_filename_component(_quor_tooldir "/usr/${QUOR_CROSS_TRIPLET}" REALPATH)
if(NOT _quor_root STREQUAL _quor_tooldir)
  set(CMAKE_SYSROOT "${QUOR_CROSS_SYSROOT}")
endif()

set(CMAKE_FIND_ROOT_PATH "${QUOR_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only and puts the sysroot before their paths (a path
# already inside it is left as it is).
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QUOR_CROSS_SYSROOT}")
set(_quor_pc "${QUOR_CROSS_SYSROOT}/usr/lib/${QUOR_CROSS_MULTIARCH}/pkgconfig")
foreach(_quor_dir usr/lib/pkgconfig usr/share/pkgconfig lib/pkgconfig share/pkgconfig)
  string(APPEND _quor_pc ":${QUOR_CROSS_SYSROOT}/${_quor_dir}")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_quor_pc}")
set(ENV{PKG_CONFIG_PATH} "")
