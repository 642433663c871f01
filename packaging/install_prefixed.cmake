# Part of the install script: the desktop entry and the man page name the
# track's directory under the prefix installed to, which is known only now
# (`cmake --install --prefix`, CPack's /usr), not when the build was made.
#
# Set by the install rule: SFD_PACKAGING_DIR, SFD_PREFIXED_DIR, SFD_VERSION, SFD_GZIP.

if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "The install prefix '${CMAKE_INSTALL_PREFIX}' is not an absolute path: "
    "the desktop entry must name the track's directory in full.")
endif()

set(SFD_DATA_DIR "${CMAKE_INSTALL_PREFIX}/share/sfd")
set(SFD_DESKTOP_FILE "${CMAKE_INSTALL_PREFIX}/share/applications/sfd.desktop")
file(REMOVE_RECURSE "${SFD_PREFIXED_DIR}")
file(MAKE_DIRECTORY "${SFD_PREFIXED_DIR}")
configure_file("${SFD_PACKAGING_DIR}/sfd.desktop.in" "${SFD_PREFIXED_DIR}/sfd.desktop" @ONLY)
configure_file("${SFD_PACKAGING_DIR}/sfd.1.in" "${SFD_PREFIXED_DIR}/sfd.1" @ONLY)

# Debian wants manual pages compressed, without a name or a time stamp inside.
execute_process(COMMAND "${SFD_GZIP}" -9n -c sfd.1
  WORKING_DIRECTORY "${SFD_PREFIXED_DIR}"
  OUTPUT_FILE "${SFD_PREFIXED_DIR}/sfd.1.gz"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the man page (${result})")
endif()
# One page covers both programs.
file(CREATE_LINK sfd.1.gz "${SFD_PREFIXED_DIR}/sfd-capture.1.gz" SYMBOLIC)

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
  FILES "${SFD_PREFIXED_DIR}/sfd.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE
  FILES "${SFD_PREFIXED_DIR}/sfd.1.gz" "${SFD_PREFIXED_DIR}/sfd-capture.1.gz")
