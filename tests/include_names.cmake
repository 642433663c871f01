# Every quoted include of the program's sources names the folder it is
# found under: its layer ("gui/form.h", "core/clock.h"), or a generated
# root ("sfd/version.h", "protocols/xdg-shell-client-protocol.h"). A bare
# "form.h" would be found beside the file or anywhere on the include path,
# the system's headers included (ncurses has a form.h), and a
# "../sdl/sdl_backend.h" walks around the layers' include roots. The tests
# may name their own headers bare within tests/; a relative path is refused
# there too.
#
#   cmake -D SOURCE_DIR=... -P include_names.cmake

cmake_minimum_required(VERSION 3.20)

set(product app assets bench capture effects music platform sequencer tools)
set(failures "")
foreach(folder IN LISTS product ITEMS tests)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header MATCHES "(^|/)\\.\\.?/")
        list(APPEND failures "${name}: \"${header}\" is a relative path")
      elseif(NOT header MATCHES "/" AND NOT folder STREQUAL "tests")
        list(APPEND failures "${name}: \"${header}\" names no layer")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that do not name their layer:\n  ${text}")
endif()
