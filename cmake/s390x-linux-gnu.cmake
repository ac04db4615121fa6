# Big-endian 64-bit target for the unit tests (./run cross s390x): proves byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUOR_CROSS_TRIPLET s390x-linux-gnu)
set(QUOR_CROSS_MULTIARCH s390x-linux-gnu)
set(QUOR_CROSS_LOADER /lib/ld64.so.1)
set(QUOR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
