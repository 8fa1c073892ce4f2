# Formats the manual page PAGE as the Windows page (the register W set) in
# 80-column ASCII text into OUT, with CR LF line ends. Run with cmake -P.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 MANROFFOPT=-rW1
          ${MAN} -l ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE} failed: ${result}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
