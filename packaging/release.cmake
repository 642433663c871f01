# Makes the party release: a directory with the demo, its track beside it,
# README.txt and the show's video, packed as <NAME>.tar.gz.
#
#   cmake -D SFD=... -D CAPTURE=... -D TRACK=... -D README_IN=... -D VERSION=...
#         -D STRIP=... -D TAR=... -D OUT_DIR=... [-D DURATION=SECONDS] -P release.cmake
#
# DURATION captures only the show's first seconds, for the tests; the video
# keeps its name.

cmake_minimum_required(VERSION 3.20)

foreach(variable IN ITEMS SFD CAPTURE TRACK README_IN VERSION STRIP TAR OUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "release.cmake needs -D ${variable}=...")
  endif()
endforeach()

set(SFD_VERSION "${VERSION}")
set(SFD_RELEASE "sfd-${VERSION}-linux-x86_64")
set(SFD_VIDEO "sfd-${VERSION}-1080p60.mp4")
set(stage "${OUT_DIR}/release-stage")
set(dir "${stage}/${SFD_RELEASE}")
set(archive "${OUT_DIR}/${SFD_RELEASE}.tar.gz")

file(REMOVE_RECURSE "${stage}")
file(REMOVE "${archive}")
file(MAKE_DIRECTORY "${dir}")

# The binary without its symbols: a third of the size.
execute_process(COMMAND "${STRIP}" --strip-all -o "${dir}/sfd" "${SFD}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "strip failed on ${SFD} (${result})")
endif()
file(COPY_FILE "${TRACK}" "${dir}/skullfizz.mp3")
configure_file("${README_IN}" "${dir}/README.txt" @ONLY)

# sfd-capture reads the track from its current directory, as the demo does.
set(capture_args --size 1920x1080 --fps 60 --out "${SFD_VIDEO}")
if(DEFINED DURATION)
  list(APPEND capture_args --duration "${DURATION}")
endif()
message(STATUS "Capturing the show into ${SFD_VIDEO}")
execute_process(COMMAND "${CAPTURE}" ${capture_args} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sfd-capture failed (${result})")
endif()

# Files owned by root and in name order, whoever packs them.
execute_process(COMMAND "${TAR}" --sort=name --owner=0 --group=0 --numeric-owner
  -czf "${archive}" "${SFD_RELEASE}"
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tar failed (${result})")
endif()
file(REMOVE_RECURSE "${stage}")
message(STATUS "Wrote ${archive}")
