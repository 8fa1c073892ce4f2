# The tests that qemu-user (Debian 12's qemu-aarch64 7.2) cannot run, each
# with the reason. ctest reads this file after the tests that GoogleTest's
# discovery found, when the tests run under qemu-user, and disables these:
# it names them as not run. Everything else runs as on the build machine.

# Disables the discovered test `name` of the executable whose list of tests
# is `tests`.
function(dot_mend_skip tests name)
  list(FIND ${tests} ${name} at)
  if(at GREATER -1)
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

# A child that fork() makes spins in qemu-user and never returns from the
# call, so a test that forks waits for ever.
dot_mend_skip(host_tests_TESTS
  PosixHost.OpensTheNullDeviceOntoClosedStandardHandles)
dot_mend_skip(host_tests_TESTS PosixHost.RaisesTheOpenFileLimitOnce)
dot_mend_skip(host_tests_TESTS
  PosixHost.OpensAnUnnamedTemporaryFileInTheTemporaryFolder)

# The test waits until its thread sleeps in read(2) and write(2), as
# /proc/self/task/TID/syscall tells; under qemu-user that file gives the
# number of the build machine's system call (x86-64's read is 0, aarch64's
# 63), so it never sees the call it waits for.
dot_mend_skip(host_tests_TESTS PosixHost.RetriesACallThatASignalInterrupted)

# The test compares each kernel's features with the CPU's flags in
# /proc/cpuinfo; qemu-user shows the build machine's file, with the flags of
# its x86 CPU.
dot_mend_skip(kernels_tests_TESTS Features.EveryKernelThatTheCpuListsIsAvailable)

# Each of these starts the real binary with fork(2) for every test, and the
# child spins as above.
foreach(tests IN ITEMS end_to_end_tests_TESTS decoder_judge_tests_TESTS
    real_fault_tests_TESTS going_back_tests_TESTS shell_paths_tests_TESTS
    mounts_tests_TESTS)
  foreach(name IN LISTS ${tests})
    dot_mend_skip(${tests} ${name})
  endforeach()
endforeach()
