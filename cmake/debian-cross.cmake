# A Debian cross build for one architecture: Debian's cross compiler
# (g++-<triplet>) and its C library under /usr/<triplet>, with the test
# libraries unpacked from that architecture's packages into a private root
# (VIRPELOKA_PORT_ROOT), so that nothing of the foreign architecture is
# installed on the machine. Set before including: VIRPELOKA_PORT_TRIPLET
# (the compiler's), VIRPELOKA_PORT_MULTIARCH (Debian's library folder),
# VIRPELOKA_PORT_PROCESSOR, VIRPELOKA_PORT_LOADER (the dynamic loader's name).
# VIRPELOKA_PORT_EMULATOR runs the programs (qemu-user): unless given, none
# where a static probe runs here (i386 on most amd64 kernels), else
# qemu-PROCESSOR. The binaries also name their loader and library folders by
# absolute path (as RPATH, which the libraries they load follow too), so
# that a machine of the same family runs them without one.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VIRPELOKA_PORT_PROCESSOR})
set(CMAKE_C_COMPILER ${VIRPELOKA_PORT_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VIRPELOKA_PORT_TRIPLET}-g++)

if(NOT DEFINED VIRPELOKA_PORT_ROOT)
  set(VIRPELOKA_PORT_ROOT "$ENV{VIRPELOKA_PORT_ROOT}")
endif()
if(NOT VIRPELOKA_PORT_ROOT)
  message(FATAL_ERROR "-DVIRPELOKA_PORT_ROOT=: the unpacked test libraries (scripts/test-ports.sh sets it)")
endif()
if(NOT IS_DIRECTORY ${VIRPELOKA_PORT_ROOT}/usr)
  message(FATAL_ERROR "${VIRPELOKA_PORT_ROOT} holds no test libraries: make test-ports unpacks them")
endif()
if(NOT DEFINED VIRPELOKA_PORT_EMULATOR AND DEFINED ENV{VIRPELOKA_PORT_EMULATOR})
  set(VIRPELOKA_PORT_EMULATOR "$ENV{VIRPELOKA_PORT_EMULATOR}")
endif()
if(NOT DEFINED VIRPELOKA_PORT_EMULATOR)
  set(_probe_dir ${CMAKE_BINARY_DIR}/port-probe)
  file(WRITE ${_probe_dir}/probe.c "int main(void) { return 0; }\n")
  execute_process(COMMAND ${VIRPELOKA_PORT_TRIPLET}-gcc -static ${_probe_dir}/probe.c -o ${_probe_dir}/probe
                  RESULT_VARIABLE _probe_built)
  if(NOT _probe_built EQUAL 0)
    message(FATAL_ERROR "${VIRPELOKA_PORT_TRIPLET}-gcc cannot build a program (make test-ports installs it)")
  endif()
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_ran OUTPUT_QUIET ERROR_QUIET)
  if(_probe_ran EQUAL 0)
    set(_emulator "")
  else()
    string(REGEX REPLACE "^i[3-6]86$" "i386" _qemu_arch ${VIRPELOKA_PORT_PROCESSOR})
    set(_emulator qemu-${_qemu_arch})
  endif()
  set(VIRPELOKA_PORT_EMULATOR "${_emulator}" CACHE STRING "What runs the programs built (empty: run here)")
endif()
# Try-compiles see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIRPELOKA_PORT_ROOT VIRPELOKA_PORT_EMULATOR)

set(_libc /usr/${VIRPELOKA_PORT_TRIPLET}/lib)
set(_libs ${VIRPELOKA_PORT_ROOT}/usr/lib/${VIRPELOKA_PORT_MULTIARCH})
set(_includes "-isystem ${VIRPELOKA_PORT_ROOT}/usr/include/${VIRPELOKA_PORT_MULTIARCH} -isystem ${VIRPELOKA_PORT_ROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "${_includes}")
set(CMAKE_CXX_FLAGS_INIT "${_includes}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-L${_libs} -Wl,-rpath-link,${_libs} -Wl,--disable-new-dtags -Wl,-rpath,${_libc}:${_libs} -Wl,--dynamic-linker=${_libc}/${VIRPELOKA_PORT_LOADER}")

# Libraries, headers and CMake packages from the private root and the cross
# C library; programs (tmux, the shell) from the machine.
set(CMAKE_FIND_ROOT_PATH ${VIRPELOKA_PORT_ROOT} /usr/${VIRPELOKA_PORT_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${VIRPELOKA_PORT_MULTIARCH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VIRPELOKA_PORT_ROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${_libs}/pkgconfig:${VIRPELOKA_PORT_ROOT}/usr/share/pkgconfig")

if(VIRPELOKA_PORT_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VIRPELOKA_PORT_EMULATOR})
endif()
