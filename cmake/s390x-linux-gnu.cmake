# s390x (64-bit, big-endian) with Debian's g++-s390x-linux-gnu: see
# debian-cross.cmake.
set(VIRPELOKA_PORT_TRIPLET s390x-linux-gnu)
set(VIRPELOKA_PORT_MULTIARCH s390x-linux-gnu)
set(VIRPELOKA_PORT_PROCESSOR s390x)
set(VIRPELOKA_PORT_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
