# Read by ctest after the discovered tests of an emulated build (see
# CMakeLists.txt): disables those that test the emulator rather than the game.
# A stack limit binds qemu's own stack too: qemu-aarch64 dies at times of
# 24 KiB, qemu-s390x of 20 KiB, before the game shows anything (the limits
# from 32 KiB up still run).
foreach(test IN LISTS e2e_signals_test_TESTS e2e_faults_test_TESTS)
  if(test MATCHES "EndingSignalTest\\..*/(QUIT|SEGV|ABRT)|FrozenTerminalTest\\.|OpenFilesLimitTest\\.|StackLimitTest\\..*_(20|24)( |$)")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
