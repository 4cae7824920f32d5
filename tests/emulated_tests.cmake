# Read by ctest after the discovered tests of an emulated build (see
# CMakeLists.txt): disables those that test the emulator rather than the game.
foreach(test IN LISTS e2e_signals_test_TESTS e2e_faults_test_TESTS)
  if(test MATCHES "EndingSignalTest\\..*/(QUIT|SEGV|ABRT)|FrozenTerminalTest\\.|OpenFilesLimitTest\\.")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
