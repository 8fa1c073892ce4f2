# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which has std::thread and std::mutex, as GoogleTest needs), into
# static executables, which run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Without -static the run-time of the posix model is a DLL of its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries and headers come from the mingw-w64 tree, and from a GoogleTest
# cross-built into DOT_MEND_GTEST_ROOT; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DOT_MEND_GTEST_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DOT_MEND_WINE NAMES wine wine64)
if(DOT_MEND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DOT_MEND_WINE})
endif()

# zlib goes into the executable, as everything else does.
set(ZLIB_USE_STATIC_LIBS ON)
