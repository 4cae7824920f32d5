# Removes from the site folder SITE every file whose name is not in KEEP
# (a list of names) nor a .gz or .br copy of one: what an earlier build left
# there and this build no longer makes would otherwise be served, and cached
# by the service worker.
cmake_minimum_required(VERSION 3.25)
file(GLOB present RELATIVE ${SITE} ${SITE}/*)
foreach(name ${present})
  string(REGEX REPLACE "\\.(gz|br)$" "" source ${name})
  if(NOT IS_DIRECTORY ${SITE}/${name} AND NOT name IN_LIST KEEP AND NOT source IN_LIST KEEP)
    message(STATUS "Removing ${name}, which this build no longer makes")
    file(REMOVE ${SITE}/${name})
  endif()
endforeach()
