# Installs the build BUILD into the prefix OUT (cmake -P, from ctest) and
# checks that every file of the game's install lands there and nothing else:
# the program, its manual page, the desktop entry and the icons.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected bin/virpeloka share/applications/virpeloka.desktop share/man/man6/virpeloka.6)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/virpeloka.png)
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE ${OUT} ${OUT}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
