# The hardening of the installed game (cmake -P, from ctest): installs the
# build BUILD under the staging root OUT, as make install does, and runs
# hardening-check (HARDENING_CHECK) on its program at BINDIR: PIE, stack
# protector, fortified functions, read-only relocations and immediate binding.
# Its control-flow check looks for the IBT and SHSTK notes of the whole
# program, which no program of Debian 12 gets, since the C library's start
# files (Scrt1.o, crti.o, crtn.o) carry none; so every object of the
# project's own (OBJECTS, separated by "|") is checked for them instead where
# the compiler took -fcf-protection (CF_PROTECTION), and for calls into the
# stack protector and into fortified functions, which a statically linked
# C++ runtime would otherwise bring into the program by itself.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT} ${CMAKE_COMMAND} --install ${BUILD} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${OUT}${BINDIR}/virpeloka
                OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hardening-check failed:\n${report}")
endif()
message(STATUS "${report}")

string(REPLACE "|" ";" objects "${OBJECTS}")
set(stack_protected OFF)
set(fortified OFF)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm -u ${object} failed")
  endif()
  if(undefined MATCHES "__stack_chk_fail")
    set(stack_protected ON)
  endif()
  if(undefined MATCHES "__(memcpy|memmove|memset|snprintf|sprintf|printf|fprintf|read|strcpy)_chk")
    set(fortified ON)
  endif()
  if(CF_PROTECTION)
    execute_process(COMMAND ${READELF} -n ${object} OUTPUT_VARIABLE notes)
    string(REGEX MATCHALL "\nFile: [^\n]*" members "\n${notes}")
    string(REGEX MATCHALL "x86 feature: IBT, SHSTK" marked "${notes}")
    list(LENGTH members member_count)
    list(LENGTH marked marked_count)
    if(member_count EQUAL 0)
      set(member_count 1)
    endif()
    if(NOT marked_count EQUAL member_count)
      message(FATAL_ERROR "${object}: ${marked_count} of ${member_count} objects marked IBT, SHSTK")
    endif()
  endif()
endforeach()
if(NOT stack_protected OR NOT fortified)
  message(FATAL_ERROR "the project's objects call the stack protector: ${stack_protected}, "
                      "fortified functions: ${fortified}")
endif()
