# Installs the build BUILD under the staging root OUT (cmake -P, from ctest)
# and checks that every file of the game's install lands where the build's
# BINDIR, MANDIR and DATADIR (absolute) say, and nothing else: the program,
# its manual page, the desktop entry, the AppStream metadata and the icons;
# then that the target uninstall, under the same DESTDIR, takes every one of
# them away again.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT} ${CMAKE_COMMAND} --install ${BUILD} --strip
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected ${OUT}${BINDIR}/virpeloka ${OUT}${DATADIR}/applications/virpeloka.desktop
    ${OUT}${MANDIR}/man6/virpeloka.6 ${OUT}${DATADIR}/metainfo/${APPSTREAM_ID}.metainfo.xml)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected ${OUT}${DATADIR}/icons/hicolor/${size}x${size}/apps/virpeloka.png)
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed ${OUT}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT} ${CMAKE_COMMAND} --build ${BUILD} --target uninstall
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the target uninstall failed: ${status}")
endif()
file(GLOB_RECURSE left ${OUT}/*)
if(left)
  message(FATAL_ERROR "uninstall left:\n  ${left}")
endif()
