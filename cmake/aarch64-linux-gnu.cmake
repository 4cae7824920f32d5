# arm64 (64-bit ARM) with Debian's g++-aarch64-linux-gnu: see
# debian-cross.cmake.
set(VIRPELOKA_PORT_TRIPLET aarch64-linux-gnu)
set(VIRPELOKA_PORT_MULTIARCH aarch64-linux-gnu)
set(VIRPELOKA_PORT_PROCESSOR aarch64)
set(VIRPELOKA_PORT_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
