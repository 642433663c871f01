# The README's "where to change what" table and its list of pages name
# files that exist: a map that points at moved or deleted files is worse
# than none.
#
#   cmake -D SOURCE_DIR=... -P readme_map.cmake

cmake_minimum_required(VERSION 3.20)

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "## Where to change what" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no \"Where to change what\" table")
endif()
string(SUBSTRING "${readme}" ${start} -1 table)
string(REGEX MATCHALL "`[A-Za-z0-9_./-]+\\.(cpp|h|js|html|css|cmake)`" named "${table}")
string(REGEX MATCHALL "\\(docs/[a-z-]+\\.md\\)" pages "${readme}")
list(LENGTH named count)
if(count EQUAL 0)
  message(FATAL_ERROR "README.md's \"Where to change what\" names no file")
endif()
set(missing "")
foreach(entry IN LISTS named pages)
  string(REGEX REPLACE "^[`(]|[`)]$" "" path "${entry}")
  if(NOT EXISTS "${SOURCE_DIR}/${path}")
    list(APPEND missing "${path}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "README.md names files that do not exist: ${missing}")
endif()
