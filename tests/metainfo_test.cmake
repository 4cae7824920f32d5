# Validates the AppStream metadata FILE with appstreamcli (APPSTREAMCLI)
# --pedantic, offline (cmake -P, from ctest): every hint of every severity
# fails, but the one that the id's domain brings, which has no top-level
# domain that the validator knows ("example": the project has no domain of its
# own yet, CMakeLists.txt).
execute_process(COMMAND ${APPSTREAMCLI} validate --pedantic --no-net ${FILE}
                OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
string(REGEX MATCHALL "(^|\n)[EWIP]: [^\n]*" hints "${report}")
list(FILTER hints EXCLUDE REGEX "^\n?I: [a-z0-9_.]+:[0-9]+: cid-maybe-not-rdns [a-z0-9_.]+$")
if(NOT status EQUAL 0 OR hints)
  message(FATAL_ERROR "appstreamcli validate --pedantic: status ${status}\n${report}")
endif()
