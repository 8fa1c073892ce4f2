# The Windows build's own tests: the Win32 host over the real system, and
# runs of the executable that a Windows parent starts. Cross-built, they run
# under wine.

add_executable(win32_host_tests
  ../textio/win32/win32_host_test.cc
)
target_link_libraries(win32_host_tests PRIVATE textio test_support
  GTest::gtest_main)
gtest_discover_tests(win32_host_tests DISCOVERY_TIMEOUT 30)

add_executable(windows_binary_tests
  windows_binary_test.cc
)
target_link_libraries(windows_binary_tests PRIVATE win32_launch yenc_post
  GTest::gtest_main)
target_compile_definitions(windows_binary_tests PRIVATE
  DOT_MEND_BINARY="$<TARGET_FILE:Dot_Mend>"
  DOT_MEND_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(windows_binary_tests Dot_Mend)
gtest_discover_tests(windows_binary_tests DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS binary)

# The executable at a console, which wine gives only on a terminal: runs
# under script(1), on the Linux side of the cross build.
find_program(DOT_MEND_SCRIPT script)
if(DOT_MEND_SCRIPT AND DOT_MEND_WINE)
  add_test(NAME windows_console
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_console_test.sh
            $<TARGET_FILE:Dot_Mend>)
  set_tests_properties(windows_console PROPERTIES LABELS binary TIMEOUT 60)
endif()

# The executable as a Linux shell starts it under wine: standard handles
# from the shell's descriptors, and files on Linux mounts.
find_program(DOT_MEND_UNSHARE unshare)
if(DOT_MEND_UNSHARE AND DOT_MEND_WINE)
  add_test(NAME windows_shell
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_shell_test.sh
            $<TARGET_FILE:Dot_Mend> ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(windows_shell PROPERTIES LABELS binary TIMEOUT 120
    SKIP_RETURN_CODE 77)
endif()
