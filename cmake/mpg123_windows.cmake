# libmpg123 for the Windows edition: Debian's source package of the version
# the build machine's libmpg123-dev has (the decoder the desktop is tested
# with), cross-compiled with mingw-w64 into a static library, once per
# build folder: the download, the unpacked source and the library stay in
# <build>/deps/mpg123 until that version changes.
include(ExternalProject)

execute_process(COMMAND dpkg-query -W -f=\${Version} libmpg123-dev
  OUTPUT_VARIABLE SFD_MPG123_VERSION RESULT_VARIABLE queried ERROR_QUIET)
if(NOT queried EQUAL 0 OR SFD_MPG123_VERSION STREQUAL "")
  message(FATAL_ERROR "libmpg123-dev is not installed: the Windows edition builds the version it has (make windows)")
endif()
string(MAKE_C_IDENTIFIER "${SFD_MPG123_VERSION}" version_id)
set(deps ${CMAKE_BINARY_DIR}/deps/mpg123)
set(SFD_MPG123_ROOT ${deps}/${version_id})
file(MAKE_DIRECTORY ${SFD_MPG123_ROOT}/include)

ExternalProject_Add(mpg123_windows
  PREFIX ${deps}/work-${version_id}
  SOURCE_DIR ${deps}/src-${version_id}
  INSTALL_DIR ${SFD_MPG123_ROOT}
  DOWNLOAD_COMMAND ${CMAKE_COMMAND} -D PACKAGE=mpg123 -D VERSION=${SFD_MPG123_VERSION}
    -D DOWNLOAD_DIR=${deps}/download -D SOURCE_DIR=<SOURCE_DIR> -P ${CMAKE_SOURCE_DIR}/cmake/debian_source.cmake
  BUILD_IN_SOURCE 1
  # The decoder alone: no output modules, no network streams, the x86-64
  # code with its run-time choice of SSE or AVX.
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --quiet --host=x86_64-w64-mingw32 CC=${CMAKE_C_COMPILER}
    --prefix=<INSTALL_DIR> --enable-static --disable-shared --disable-modules --disable-network
    --with-cpu=x86-64 --disable-components --enable-libmpg123
  BUILD_COMMAND make -j4 src/libmpg123/libmpg123.la
  INSTALL_COMMAND make install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS
  BUILD_BYPRODUCTS ${SFD_MPG123_ROOT}/lib/libmpg123.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

add_library(sfd_mpg123 STATIC IMPORTED GLOBAL)
set_target_properties(sfd_mpg123 PROPERTIES
  IMPORTED_LOCATION ${SFD_MPG123_ROOT}/lib/libmpg123.a
  INTERFACE_INCLUDE_DIRECTORIES ${SFD_MPG123_ROOT}/include
  INTERFACE_LINK_LIBRARIES shlwapi)
add_dependencies(sfd_mpg123 mpg123_windows)
