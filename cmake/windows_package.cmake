# The Windows package: a .zip of the executable and the manual page, also
# as plain text with CR LF line ends, which any Windows editor shows.
if(NOT WIN32)
  return()
endif()

find_program(DOT_MEND_MAN man)
if(DOT_MEND_MAN)
  set(DOT_MEND_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/Dot_Mend.txt)
  add_custom_command(OUTPUT ${DOT_MEND_MANUAL_TEXT}
    COMMAND ${CMAKE_COMMAND} -DMAN=${DOT_MEND_MAN}
            -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/doc/Dot_Mend.1
            -DOUT=${DOT_MEND_MANUAL_TEXT}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_text.cmake
    DEPENDS doc/Dot_Mend.1 cmake/man_text.cmake
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${DOT_MEND_MANUAL_TEXT})
  install(FILES ${DOT_MEND_MANUAL_TEXT} DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
