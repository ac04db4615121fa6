# 32-bit little-endian target for the unit tests (./run cross i386): proves word size.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUOR_CROSS_TRIPLET i686-linux-gnu)
set(QUOR_CROSS_MULTIARCH i386-linux-gnu)
set(QUOR_CROSS_LOADER /lib/ld-linux.so.2)
set(QUOR_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
