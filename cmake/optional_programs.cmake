# Programs a test or a measurement can do without, skipping what needs
# them: each path is <prefix>_<TOOL> (tool in upper case, "-" as "_"),
# empty where the program is missing, so that a compile definition of it
# reads "" rather than "...-NOTFOUND".
#
#   sfd_find_optional_programs(<prefix> <tool>...)
function(sfd_find_optional_programs prefix)
  foreach(tool IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${prefix}_${tool}" variable)
    string(TOUPPER "${variable}" variable)
    find_program(${variable} ${tool})
    if(NOT ${variable})
      set(${variable} "" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
