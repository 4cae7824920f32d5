# Read by ctest after the discovered tests of an emulated build (see
# CMakeLists.txt): disables those that test the emulator rather than the game.
# A stack limit binds qemu's own stack too: qemu-aarch64 dies at times of
# 24 KiB before the game starts (the larger limits still run).
foreach(test IN LISTS e2e_signals_test_TESTS e2e_faults_test_TESTS)
  if(test MATCHES "EndingSignalTest\\..*/(QUIT|SEGV|ABRT)|FrozenTerminalTest\\.|OpenFilesLimitTest\\.|StackLimitTest\\..*_24( |$)")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
