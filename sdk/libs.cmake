# External libraries of the system library.
find_library(NETTLE_LIB nettle REQUIRED)
find_library(CRYPT_LIB crypt REQUIRED)
list(APPEND QUOR_SDK_LIBS ${NETTLE_LIB} ${CRYPT_LIB} ${CMAKE_DL_LIBS} Threads::Threads)
# Berkeley DB through its 1.85 interface (the record store).
find_library(BDB_LIB NAMES db-5.3 db REQUIRED)
list(APPEND QUOR_SDK_LIBS ${BDB_LIB})
