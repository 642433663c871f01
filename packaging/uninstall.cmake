# Removes what `make install` put, as its record lists it (one path a line,
# DESTDIR included), and then the record itself.
#
#   cmake -D RECORD=... -P uninstall.cmake
#
# Only files and symbolic links are removed, never a directory that holds
# anything, and of the directories only the program's own: an icon theme's or
# the man pages' directory may have been there before.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED RECORD)
  message(FATAL_ERROR "uninstall.cmake needs -D RECORD=...")
endif()
if(NOT EXISTS "${RECORD}")
  message(STATUS "Nothing to uninstall: ${RECORD} does not exist (make install writes it)")
  return()
endif()

file(STRINGS "${RECORD}" paths)
set(left)
set(own_dirs)
foreach(path IN LISTS paths)
  if(NOT IS_ABSOLUTE "${path}")
    message(WARNING "Skipping '${path}' in ${RECORD}: not an absolute path")
    continue()
  endif()
  if(IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      list(APPEND left "${path}")
    endif()
  else()
    message(STATUS "Already gone: ${path}")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(name "${dir}" NAME)
  if(name STREQUAL "sfd")
    list(APPEND own_dirs "${dir}")
  endif()
endforeach()

list(REMOVE_DUPLICATES own_dirs)
foreach(dir IN LISTS own_dirs)
  file(GLOB inside "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}" AND NOT inside)
    message(STATUS "Removing ${dir}")
    file(REMOVE_RECURSE "${dir}")
  endif()
endforeach()

if(left)
  string(REPLACE ";" "\n  " left "${left}")
  message(FATAL_ERROR "Could not remove:\n  ${left}")
endif()
file(REMOVE "${RECORD}")
