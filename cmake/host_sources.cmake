# The sources of the host layer for the platform being built for.
if(WIN32)
  set(DOT_MEND_HOST_SOURCES
    textio/win32_aligned_memory.cc
    textio/win32_error.cc
    textio/win32_host.cc
    textio/win32_start_up.cc
    textio/win32_system_error.cc
    textio/win32_utf8.cc
  )
else()
  set(DOT_MEND_HOST_SOURCES
    textio/posix_aligned_memory.cc
    textio/posix_host.cc
    textio/posix_start_up.cc
    textio/posix_system_error.cc
  )
endif()
