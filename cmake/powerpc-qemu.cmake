# The unit's architecture, 32-bit big-endian PowerPC, for the unit tests under qemu-ppc
# (./run cross powerpc): word size and byte order at once, as on the unit. Its root, which
# ./run cross builds from Debian's source packages, holds the libraries only: the loader, the
# C library and libstdc++ are the cross compiler's own. Not the build for the unit itself
# (cmake/powerpc-linux-gnu.cmake): the appliance's system calls are not issued.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(QUOR_CROSS_TRIPLET powerpc-linux-gnu)
set(QUOR_CROSS_MULTIARCH powerpc-linux-gnu)
set(QUOR_CROSS_RUNTIME /usr/powerpc-linux-gnu)
set(QUOR_CROSS_LOADER /lib/ld.so.1)
set(QUOR_CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
