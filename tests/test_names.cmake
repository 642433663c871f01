# Checks the names ctest lists for the build tree BUILD_DIR (with the ctest
# at CTEST): each case is named by what it is, never by a printed value, a
# memory address or a bare index, and a fresh listing of every test program
# gives the same names in the same order, so that a name picks the same case
# in every build and every run.
#
#   cmake -D CTEST=... -D BUILD_DIR=... -D WORK_DIR=... -P test_names.cmake
#
# ctest is run from WORK_DIR on a test file that only includes BUILD_DIR:
# a ctest run in the build tree itself would rewrite the log of the ctest
# that runs this check. Only listings are made (ctest -N, each program's
# --gtest_list_tests): no test runs, this one included, so the check needs
# no other test to have run and starts none.

cmake_minimum_required(VERSION 3.20)

foreach(variable IN ITEMS CTEST BUILD_DIR WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "test_names.cmake needs -D ${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "subdirs(\"${BUILD_DIR}\")\n")

# Brackets and semicolons are replaced in all text read, as CMake's lists
# would otherwise join or split names at them.
function(escape text out)
  string(REPLACE "[" "<lsb>" text "${text}")
  string(REPLACE "]" "<rsb>" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(split_lines text out)
  escape("${text}" text)
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(run_ctest out)
  execute_process(COMMAND "${CTEST}" -N ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest -N ${ARGN} failed (${result}):\n${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# The first listing: what `ctest -N` shows a developer.
run_ctest(text)
split_lines("${text}" lines)
set(listed)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *Test +#[0-9]+: (.*)$")
    list(APPEND listed "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH listed listed_count)
if(listed_count EQUAL 0)
  message(FATAL_ERROR "ctest -N lists no tests in ${BUILD_DIR}")
endif()

foreach(name IN LISTS listed)
  if(name MATCHES "object <|GetParam\\(\\)")
    fail("'${name}' is named by a printed value (discovered without NO_PRETTY_VALUES, or no name generator)")
  elseif(name MATCHES "0x[0-9A-Fa-f]")
    fail("'${name}' holds an address")
  elseif(name MATCHES " ")
    fail("'${name}' holds a printed value (discovered without NO_PRETTY_VALUES)")
  elseif(name MATCHES "/[0-9]+$")
    fail("'${name}' is named by its index (its suite has no name generator)")
  endif()
endforeach()

# The second listing: the same tests, named from a fresh run of each test
# program's own listing instead of the one stored when it was built.
run_ctest(json --show-only=json-v1)
string(JSON tests GET "${json}" tests)
string(JSON test_count LENGTH "${tests}")
if(NOT test_count EQUAL listed_count)
  message(FATAL_ERROR "ctest -N lists ${listed_count} tests, its JSON listing ${test_count}")
endif()

# A program's cases in its own order, "Suite.Case" as --gtest_filter takes them.
function(list_cases executable directory out)
  execute_process(COMMAND "${executable}" --gtest_list_tests
    WORKING_DIRECTORY "${directory}" TIMEOUT 60
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed (${result})")
  endif()
  # Printed values follow a case's name after "  # ".
  string(REGEX REPLACE "  # [^\n]*" "" output "${output}")
  split_lines("${output}" lines)
  set(cases)
  set(suite)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
      continue()
    elseif(line MATCHES "^  +(.*)$")
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    else()
      string(REGEX REPLACE "\\.$" "" suite "${line}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

set(programs)
math(EXPR last "${test_count} - 1")
foreach(i RANGE ${last})
  string(JSON test GET "${tests}" ${i})
  string(JSON name GET "${test}" name)
  escape("${name}" name)
  list(GET listed ${i} shown)
  string(JSON command_length ERROR_VARIABLE no_command LENGTH "${test}" command)
  set(filter)
  if(NOT no_command AND command_length GREATER 1)
    string(JSON argument GET "${test}" command 1)
    if(argument MATCHES "^--gtest_filter=(.*)$")
      escape("${CMAKE_MATCH_1}" filter)
    endif()
  endif()
  if(NOT filter)
    # Not a GoogleTest case (this check itself): nothing to list afresh.
    if(NOT shown STREQUAL name)
      fail("'${shown}' is '${name}' in ctest's JSON listing")
    endif()
    continue()
  endif()

  string(JSON executable GET "${test}" command 0)
  string(MAKE_C_IDENTIFIER "${executable}" key)
  if(NOT executable IN_LIST programs)
    list(APPEND programs "${executable}")
    set(directory "${BUILD_DIR}")
    string(JSON property_count LENGTH "${test}" properties)
    math(EXPR last_property "${property_count} - 1")
    foreach(p RANGE ${last_property})
      string(JSON property GET "${test}" properties ${p} name)
      if(property STREQUAL "WORKING_DIRECTORY")
        string(JSON directory GET "${test}" properties ${p} value)
      endif()
    endforeach()
    list_cases("${executable}" "${directory}" cases_${key})
    set(next_${key} 0)
  endif()

  # A whole suite in one run (its cases share what its set-up starts):
  # ctest's name is the suite's behind the prefix, and the fresh listing's
  # next cases are the suite's.
  if(filter MATCHES "^(.+)\\.\\*$")
    set(suite "${CMAKE_MATCH_1}")
    string(LENGTH "${name}" name_length)
    string(LENGTH "${suite}" suite_length)
    math(EXPR prefix_length "${name_length} - ${suite_length}")
    set(tail)
    if(prefix_length GREATER_EQUAL 0)
      string(SUBSTRING "${name}" ${prefix_length} -1 tail)
    endif()
    if(NOT tail STREQUAL suite OR NOT shown STREQUAL name)
      fail("'${name}' does not name the suite it runs, ${filter}")
      continue()
    endif()
    list(LENGTH cases_${key} fresh_count)
    set(taken 0)
    while(next_${key} LESS fresh_count)
      list(GET cases_${key} ${next_${key}} fresh)
      if(NOT fresh MATCHES "^${suite}\\.")
        break()
      endif()
      math(EXPR next_${key} "${next_${key}} + 1")
      math(EXPR taken "${taken} + 1")
    endwhile()
    if(taken EQUAL 0)
      fail("'${shown}' in ctest -N runs no case of a fresh listing of ${executable} in its place")
    endif()
    continue()
  endif()

  # ctest's name is the case's own name behind the suite's prefix.
  string(REGEX REPLACE "(^|[./])DISABLED_" "\\1" case "${filter}")
  string(LENGTH "${name}" name_length)
  string(LENGTH "${case}" case_length)
  math(EXPR prefix_length "${name_length} - ${case_length}")
  set(prefix)
  if(prefix_length GREATER_EQUAL 0)
    string(SUBSTRING "${name}" ${prefix_length} -1 tail)
    string(SUBSTRING "${name}" 0 ${prefix_length} prefix)
  endif()
  if(prefix_length LESS 0 OR NOT tail STREQUAL case)
    fail("'${name}' does not name the case it runs, ${filter}")
    continue()
  endif()

  list(LENGTH cases_${key} fresh_count)
  if(next_${key} LESS fresh_count)
    list(GET cases_${key} ${next_${key}} fresh)
    string(REGEX REPLACE "(^|[./])DISABLED_" "\\1" fresh "${fresh}")
    set(fresh "${prefix}${fresh}")
  else()
    set(fresh "(nothing)")
  endif()
  math(EXPR next_${key} "${next_${key}} + 1")
  if(NOT shown STREQUAL fresh)
    fail("'${shown}' in ctest -N is '${fresh}' in a fresh listing of ${executable}")
  endif()
endforeach()

foreach(executable IN LISTS programs)
  string(MAKE_C_IDENTIFIER "${executable}" key)
  list(LENGTH cases_${key} fresh_count)
  if(next_${key} LESS fresh_count)
    list(GET cases_${key} ${next_${key}} extra)
    fail("a fresh listing of ${executable} has cases ctest does not list, from ${extra} on")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${listed_count} test names are unreadable or unstable")
endif()
list(LENGTH programs program_count)
message(STATUS "${listed_count} test names, readable and the same in a fresh listing of ${program_count} test programs")
