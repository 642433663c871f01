# The program's headers are included by the name of their layer
# ("gui/form.h", "core/clock.h", "sdl/sdl_backend.h"). Each library has an
# include root of its own in the build tree, holding one link per folder it
# publishes, named after the layer and pointing at the layer's source
# folder: "gui/form.h" resolves only for code that links sfd_gui, and a bare
# "form.h" finds none of ours (where it might find the system's, ncurses'
# form.h).
#
#   sfd_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <name> [<folder>])
#
# <folder> is what <name> stands for, the current source folder by
# default. The calls for one target share its root.
function(sfd_include_root target scope name)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 3)
    set(folder ${ARGV3})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The root of headers that the build writes itself (the version, the
# Wayland protocols), under the same scheme: <root>/<name>/<header>.
function(sfd_generated_root target scope name out_dir)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root}/${name})
  target_include_directories(${target} ${scope} ${root})
  set(${out_dir} ${root}/${name} PARENT_SCOPE)
endfunction()
