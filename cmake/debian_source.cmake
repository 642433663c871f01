# Fetches a Debian source package of the version the build machine has
# installed and unpacks it with Debian's patches applied, as dpkg-source
# would, into SOURCE_DIR:
#
#   cmake -D PACKAGE=<source> -D VERSION=<version> -D DOWNLOAD_DIR=<dir>
#         -D SOURCE_DIR=<dir> -P debian_source.cmake
#
# apt-get downloads and checks the files against the archive's signed
# index. Its unpacking is not used: it gives up on an upstream signature
# file that some mirrors no longer carry, and its signature check needs
# keys a build machine may lack. Each file is checked against the .dsc's
# SHA-256 sums instead.
foreach(variable IN ITEMS PACKAGE VERSION DOWNLOAD_DIR SOURCE_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "debian_source.cmake: ${variable} is not set")
  endif()
endforeach()

# The files are named without the epoch.
string(REGEX REPLACE "^[0-9]+:" "" plain_version "${VERSION}")
set(dsc ${DOWNLOAD_DIR}/${PACKAGE}_${plain_version}.dsc)
file(MAKE_DIRECTORY ${DOWNLOAD_DIR})
if(NOT EXISTS ${dsc})
  execute_process(COMMAND apt-get source --download-only ${PACKAGE}=${VERSION}
    WORKING_DIRECTORY ${DOWNLOAD_DIR} RESULT_VARIABLE fetched OUTPUT_QUIET ERROR_VARIABLE fetch_errors)
  if(NOT EXISTS ${dsc})
    message(FATAL_ERROR "apt-get source ${PACKAGE}=${VERSION} fetched nothing (make source-lists adds apt's "
      "source lists where they are missing): ${fetch_errors}")
  endif()
endif()

# The sums the .dsc gives, less the upstream signature's, which nothing here
# reads.
file(STRINGS ${dsc} lines)
set(in_sums OFF)
set(files "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Checksums-Sha256:")
    set(in_sums ON)
  elseif(in_sums AND line MATCHES "^ ([0-9a-f]+) [0-9]+ (.+)$")
    set(sum ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(NOT name MATCHES "\\.asc$")
      file(SHA256 ${DOWNLOAD_DIR}/${name} actual)
      if(NOT actual STREQUAL sum)
        file(REMOVE ${DOWNLOAD_DIR}/${name} ${dsc})
        message(FATAL_ERROR "${name} is not the file the .dsc describes (removed, for the next run to fetch anew)")
      endif()
      list(APPEND files ${name})
    endif()
  else()
    set(in_sums OFF)
  endif()
endforeach()

set(orig "")
set(debian "")
foreach(name IN LISTS files)
  if(name MATCHES "\\.orig\\.tar\\.")
    set(orig ${name})
  elseif(name MATCHES "\\.debian\\.tar\\.")
    set(debian ${name})
  endif()
endforeach()
if(NOT orig OR NOT debian)
  message(FATAL_ERROR "${dsc} names no upstream and Debian tarballs")
endif()

set(unpack ${DOWNLOAD_DIR}/unpack)
file(REMOVE_RECURSE ${unpack} ${SOURCE_DIR})
file(ARCHIVE_EXTRACT INPUT ${DOWNLOAD_DIR}/${orig} DESTINATION ${unpack})
file(GLOB top LIST_DIRECTORIES true ${unpack}/*)
list(LENGTH top count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${orig} does not hold one folder")
endif()
file(RENAME ${top} ${SOURCE_DIR})
file(REMOVE_RECURSE ${unpack})
file(ARCHIVE_EXTRACT INPUT ${DOWNLOAD_DIR}/${debian} DESTINATION ${SOURCE_DIR})

# Debian's patches in their series' order.
set(series ${SOURCE_DIR}/debian/patches/series)
if(EXISTS ${series})
  file(STRINGS ${series} patches)
  foreach(patch IN LISTS patches)
    string(STRIP "${patch}" patch)
    if(patch STREQUAL "" OR patch MATCHES "^#")
      continue()
    endif()
    execute_process(COMMAND patch -p1 --quiet -i ${SOURCE_DIR}/debian/patches/${patch}
      WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
      message(FATAL_ERROR "Debian's ${patch} does not apply to ${PACKAGE} ${VERSION}")
    endif()
  endforeach()
endif()
