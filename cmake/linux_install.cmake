# What an install on Linux holds beside the binary: the manual page
# compressed, as man reads it and Debian wants it, and the package's
# changelog and copyright in share/doc/dot-mend. Each file is compressed
# with gzip -9n, which leaves the name and the time out, so that two builds
# make the same bytes.
if(WIN32)
  return()
endif()

find_program(DOT_MEND_GZIP gzip REQUIRED)
set(DOT_MEND_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/dot-mend)

# The changelog of a native Debian package: one entry, for this version,
# dated at configure time (or at SOURCE_DATE_EPOCH).
string(TIMESTAMP DOT_MEND_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)

# Compresses SOURCE into OUTPUT at build time.
function(dot_mend_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${DOT_MEND_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(DOT_MEND_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/Dot_Mend.1.gz)
set(DOT_MEND_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
dot_mend_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/Dot_Mend.1 ${DOT_MEND_MAN_GZ})
dot_mend_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${DOT_MEND_CHANGELOG_GZ})
add_custom_target(compressed_docs ALL
  DEPENDS ${DOT_MEND_MAN_GZ} ${DOT_MEND_CHANGELOG_GZ})

install(FILES ${DOT_MEND_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DOT_MEND_CHANGELOG_GZ} doc/copyright
  DESTINATION ${DOT_MEND_DOC_DIR})
