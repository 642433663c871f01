# Adds what an install just put, as CMake's install manifest lists it, to the
# record that `make uninstall` removes: with DESTDIR in front, as the files
# lie, and kept across installs until an uninstall.
#
#   DESTDIR=... cmake -D MANIFEST=... -D RECORD=... -P record_install.cmake

cmake_minimum_required(VERSION 3.20)

foreach(variable IN ITEMS MANIFEST RECORD)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "record_install.cmake needs -D ${variable}=...")
  endif()
endforeach()

file(STRINGS "${MANIFEST}" installed)
set(paths)
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" paths)
endif()
foreach(path IN LISTS installed)
  list(APPEND paths "$ENV{DESTDIR}${path}")
endforeach()
list(REMOVE_DUPLICATES paths)
string(REPLACE ";" "\n" text "${paths}")
file(WRITE "${RECORD}" "${text}\n")
