# i386 (32-bit x86) with Debian's g++-i686-linux-gnu: see debian-cross.cmake.
set(VIRPELOKA_PORT_TRIPLET i686-linux-gnu)
set(VIRPELOKA_PORT_MULTIARCH i386-linux-gnu)
set(VIRPELOKA_PORT_PROCESSOR i686)
set(VIRPELOKA_PORT_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
