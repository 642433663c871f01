# Debian's Wine, for the Windows edition's runs on Linux (its tests, its
# benchmark): SFD_WINE, SFD_WINEBOOT and SFD_WINESERVER (which Debian keeps
# off the PATH, in /usr/lib/wine), each empty where it is missing, so that
# what needs them skips and says so.
sfd_find_optional_programs(SFD wine wineboot)
find_program(SFD_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT SFD_WINESERVER)
  set(SFD_WINESERVER "")
endif()
