# Removes every file that the last `cmake --install` listed in MANIFEST
# (install_manifest.txt; cmake -P, from the target uninstall). The list holds
# the paths without the staging root: DESTDIR, as given to the install, goes
# in front of each. The folders stay: an install shares them with others
# (/usr/local/share/man/man6).
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(installed IN LISTS files)
  set(file "$ENV{DESTDIR}${installed}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()
