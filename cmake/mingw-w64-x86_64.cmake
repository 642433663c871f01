# The Windows edition (`make windows`): Debian's mingw-w64 for 64-bit
# Windows, with the POSIX thread model (std::thread, std::mutex), which the
# program's bounded calls and the sound's feeding thread use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SFD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SFD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SFD_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${SFD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${SFD_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SFD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
