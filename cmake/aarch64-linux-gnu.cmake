# Cross-builds for 64-bit ARM Linux with Debian's aarch64-linux-gnu
# compilers, against the arm64 libraries of multiarch (zlib1g-dev:arm64,
# libgtest-dev:arm64); the executables run under qemu-user, on a CPU that
# has every extension that the kernels may use.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# g++ for aarch64, unless the preset names clang++ (as aarch64-fuzz does),
# which the target turns into a cross compiler.
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)

# Libraries and headers: the multiarch folders of aarch64-linux-gnu under
# /usr, and the cross compiler's own tree; the build machine's are in
# folders of their own architecture, which are not searched.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(DOT_MEND_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(DOT_MEND_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${DOT_MEND_QEMU_AARCH64} -L /usr/aarch64-linux-gnu -cpu max)
endif()

# The Debian package is one of the target's architecture, not the build
# machine's, which CPack would take from dpkg.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
