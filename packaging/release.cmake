# Makes the party release: a directory with the demo, the libraries a stock
# desktop may lack in lib/ beside it, the Windows program, its track,
# README.txt and the show's videos, as designed and gentle, packed as one
# <NAME>.zip, as party rules ask.
#
#   cmake -D SFD=... -D CAPTURE=... -D FLASHES=... -D TRACK=... -D README_IN=...
#         -D VERSION=... -D STRIP=... -D READELF=... -D PATCHELF=... -D LDD=...
#         -D DPKG_QUERY=... -D OUT_DIR=... [-D WINDOWS_EXE=sfd.exe]
#         [-D DURATION=SECONDS] [-D FLASH_STEP=N] -P release.cmake
#
# Without WINDOWS_EXE (a machine without mingw-w64) the release is Linux's
# alone, and README.txt says nothing of Windows.
#
# DURATION captures only the show's first seconds, for the tests; the videos
# keep their names. README.txt's warning gives the flashes that sfd-flashes
# counts in the whole show, as designed and gentle, whatever the duration;
# FLASH_STEP above 1 looks at every Nth pixel of every Nth row only.

cmake_minimum_required(VERSION 3.20)

foreach(variable IN ITEMS SFD CAPTURE FLASHES TRACK README_IN VERSION STRIP READELF LDD DPKG_QUERY OUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "release.cmake needs -D ${variable}=...")
  endif()
endforeach()
if(NOT PATCHELF)
  message(FATAL_ERROR "patchelf is missing: `make deps` installs it")
endif()

# The libraries the release carries. A desktop with cairo, pango, X11,
# Wayland and fontconfig has neither SDL2 nor libmpg123, and only SDL2
# brings in libsamplerate, libdecor (which falls back on no decorations
# without its plugins) and libXss. The rest of what SDL2 links stays the
# machine's: every display server needs libdrm and libgbm, which must match
# its graphics drivers; libasound and libpulse must be the machine's to
# reach its sound server and ALSA's configuration; GTK needs the other X
# extensions and libxkbcommon; glibc and libstdc++ are never bundled.
set(bundled libSDL2-2.0.so.0 libmpg123.so.0 libsamplerate.so.0 libdecor-0.so.0 libXss.so.1)

# Releases of each family, oldest first, with their glibc and the newest
# GLIBCXX_ version of their libstdc++: family|release|glibc|GLIBCXX.
# README.txt names the oldest of each family that has what the files need.
set(distributions
  "Debian|11|2.31|3.4.28" "Debian|12|2.36|3.4.30" "Debian|13|2.41|3.4.33"
  "Ubuntu|20.04|2.31|3.4.28" "Ubuntu|22.04|2.35|3.4.30" "Ubuntu|24.04|2.39|3.4.33"
  "Fedora|34|2.33|3.4.29" "Fedora|35|2.34|3.4.29" "Fedora|36|2.35|3.4.30" "Fedora|37|2.36|3.4.30"
  "RHEL (and Rocky, Alma)|8|2.28|3.4.25" "RHEL (and Rocky, Alma)|9|2.34|3.4.29")
# The GCC whose libstdc++ first has that GLIBCXX_ version.
set(gcc_of_glibcxx "3.4.25|8" "3.4.26|9" "3.4.28|10" "3.4.29|11" "3.4.30|12" "3.4.31|13")

set(SFD_VERSION "${VERSION}")
if(WINDOWS_EXE AND NOT EXISTS "${WINDOWS_EXE}")
  message(FATAL_ERROR "${WINDOWS_EXE} is missing: `make windows` builds it")
endif()
set(SFD_RELEASE "sfd-${VERSION}")
set(SFD_VIDEO "sfd-${VERSION}-1080p60.mp4")
set(SFD_GENTLE_VIDEO "sfd-${VERSION}-1080p60-gentle.mp4")
set(stage "${OUT_DIR}/release-stage")
set(dir "${stage}/${SFD_RELEASE}")
set(archive "${OUT_DIR}/${SFD_RELEASE}.zip")

file(REMOVE_RECURSE "${stage}")
file(REMOVE "${archive}")
file(MAKE_DIRECTORY "${dir}")

# The binary without its symbols: a third of the size.
execute_process(COMMAND "${STRIP}" --strip-all -o "${dir}/sfd" "${SFD}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "strip failed on ${SFD} (${result})")
endif()
file(COPY_FILE "${TRACK}" "${dir}/skullfizz.mp3")
# The Windows program, without its symbols, needs no file beside it but the
# track: it is linked statically, against Windows' own libraries only.
set(SFD_EDITIONS "linux")
set(SFD_WINDOWS_FILE "")
set(SFD_WINDOWS_RUN "")
if(WINDOWS_EXE)
  # binutils' strip reads Windows' PE files too: 4.6 MB to 2.9.
  execute_process(COMMAND "${STRIP}" --strip-all -o "${dir}/sfd.exe" "${WINDOWS_EXE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${WINDOWS_EXE} (${result})")
  endif()
  set(SFD_EDITIONS "linux + windows")
  set(SFD_WINDOWS_FILE "\n    sfd.exe ........................ the demo (Windows 10 and 11, x86-64)")
  string(CONCAT SFD_WINDOWS_RUN "\n\n  ON WINDOWS\n\n"
    "    Unpack the .zip, open the folder and double-click sfd.exe. It reads\n"
    "    skullfizz.mp3 from the folder it is started in, so a shortcut must\n"
    "    start in this one. ESCAPE or Alt+F4 quits at any time. From a\n"
    "    command prompt in this folder, sfd.exe --gentle plays it without the\n"
    "    flashing. Nothing needs installing: no runtime, no DirectX, no codec.")
endif()

# Where the loader finds each library the program needs on this machine:
# soname -> path in <prefix>_<soname>, every soname in <prefix>_names.
function(resolve binary prefix)
  execute_process(COMMAND "${LDD}" "${binary}" OUTPUT_VARIABLE out RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${binary} (${result})")
  endif()
  if(out MATCHES "not found")
    message(FATAL_ERROR "${binary} misses libraries:\n${out}")
  endif()
  string(REGEX MATCHALL "[^\t\n ]+ => [^\t\n ]+" pairs "${out}")
  set(names)
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE " => .*" "" name "${pair}")
    string(REGEX REPLACE ".* => " "" path "${pair}")
    list(APPEND names ${name})
    set(${prefix}_${name} "${path}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_names ${names} PARENT_SCOPE)
endfunction()

# The sonames a file asks for itself.
function(needed file out)
  execute_process(COMMAND "${READELF}" --dynamic --wide "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file} (${result})")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" entries "${text}")
  list(TRANSFORM entries REPLACE ".*\\[(.*)\\]" "\\1")
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# The newest symbol version of that kind (GLIBC, GLIBCXX) a file needs, or 0.
function(newest_needed file kind out)
  execute_process(COMMAND "${READELF}" --version-info --wide "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file} (${result})")
  endif()
  string(FIND "${text}" "Version needs section" at)
  set(newest 0)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${text}" ${at} -1 text)
    string(REGEX MATCHALL "Name: ${kind}_[0-9.]+" names "${text}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE ".*_" "" version "${name}")
      if(version VERSION_GREATER newest)
        set(newest ${version})
      endif()
    endforeach()
  endif()
  set(${out} ${newest} PARENT_SCOPE)
endfunction()

# The Debian package a library file comes from, by its path or its real
# path, with or without /usr in front (the merged /usr of Debian 12).
function(owner path out)
  file(REAL_PATH "${path}" real)
  set(candidates "${path}" "${real}")
  foreach(candidate IN ITEMS "${path}" "${real}")
    if(candidate MATCHES "^/usr/")
      string(REGEX REPLACE "^/usr" "" other "${candidate}")
    else()
      set(other "/usr${candidate}")
    endif()
    list(APPEND candidates "${other}")
  endforeach()
  foreach(candidate IN LISTS candidates)
    execute_process(COMMAND "${DPKG_QUERY}" --search "${candidate}" OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE result)
    if(result EQUAL 0 AND text MATCHES "^([^:, ]+)")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no Debian package holds ${path}")
endfunction()

# The bundled libraries, under their sonames as the loader looks for them,
# each with its package's copyright file.
resolve("${SFD}" built)
file(MAKE_DIRECTORY "${dir}/lib/copyright")
set(SFD_BUNDLED "")
foreach(name IN LISTS bundled)
  if(NOT DEFINED built_${name})
    message(FATAL_ERROR "${SFD} does not load ${name}: the list of bundled libraries is out of date")
  endif()
  file(REAL_PATH "${built_${name}}" real)
  file(COPY_FILE "${real}" "${dir}/lib/${name}")
  file(CHMOD "${dir}/lib/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  owner("${built_${name}}" package)
  execute_process(COMMAND "${DPKG_QUERY}" --show "--showformat=\${Version}" "${package}"
    OUTPUT_VARIABLE package_version RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "/usr/share/doc/${package}/copyright")
    message(FATAL_ERROR "the package ${package} of ${name} is not installed with its copyright file")
  endif()
  file(COPY_FILE "/usr/share/doc/${package}/copyright" "${dir}/lib/copyright/${package}")
  string(LENGTH "lib/${name} " width)
  math(EXPR dots "31 - ${width}")
  if(dots LESS 2)
    set(dots 2)
  endif()
  string(REPEAT "." ${dots} leader)
  string(APPEND SFD_BUNDLED "    lib/${name} ${leader} ${package} ${package_version}\n")
endforeach()
string(REGEX REPLACE "\n$" "" SFD_BUNDLED "${SFD_BUNDLED}")

# The program looks in lib/ first, through a RUNPATH. A bundled library
# under which another one is loaded gets an RPATH of its own directory
# instead: a RUNPATH serves only its own file's needs, an RPATH also those of
# the machine's libraries below it (SDL2's libpulse reaches libmpg123 through
# libsndfile).
function(set_search_path file kind path)
  execute_process(COMMAND "${PATCHELF}" ${kind} --set-rpath "${path}" "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "patchelf failed on ${file} (${result})")
  endif()
endfunction()
set_search_path("${dir}/sfd" "" "$ORIGIN/lib")
foreach(name IN LISTS bundled)
  resolve("${dir}/lib/${name}" below)
  foreach(other IN LISTS below_names)
    if(other IN_LIST bundled)
      set_search_path("${dir}/lib/${name}" --force-rpath "$ORIGIN")
      break()
    endif()
  endforeach()
endforeach()

# Every bundled library is now found in lib/, from the program and from
# each of them, and everything else where the build found it.
foreach(file IN ITEMS sfd ${bundled})
  if(NOT file STREQUAL "sfd")
    set(file "lib/${file}")
  endif()
  resolve("${dir}/${file}" staged)
  foreach(name IN LISTS staged_names)
    if(name IN_LIST bundled)
      set(expected "${dir}/lib/${name}")
    elseif(DEFINED built_${name})
      set(expected "${built_${name}}")
    else()
      continue()
    endif()
    file(REAL_PATH "${staged_${name}}" real)
    file(REAL_PATH "${expected}" expected)
    if(NOT real STREQUAL expected)
      message(FATAL_ERROR "the release's ${file} loads ${name} from ${staged_${name}}, not ${expected}")
    endif()
  endforeach()
endforeach()
resolve("${dir}/sfd" staged)

# The oldest glibc and libstdc++ the release runs on, by the symbol versions
# it needs. No bundled library may need more than the program itself.
foreach(kind IN ITEMS GLIBC GLIBCXX)
  newest_needed("${dir}/sfd" ${kind} program_${kind})
  set(newest_${kind} ${program_${kind}})
  foreach(name IN LISTS bundled)
    newest_needed("${dir}/lib/${name}" ${kind} version)
    if(version VERSION_GREATER program_${kind})
      message(FATAL_ERROR "lib/${name} needs ${kind}_${version}, newer than the program's ${kind}_${program_${kind}}")
    endif()
  endforeach()
endforeach()
set(SFD_GLIBC ${newest_GLIBC})
set(SFD_GLIBCXX ${newest_GLIBCXX})
set(SFD_GCC "")
foreach(row IN LISTS gcc_of_glibcxx)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 glibcxx)
  list(GET row 1 gcc)
  if(glibcxx VERSION_LESS_EQUAL SFD_GLIBCXX)
    set(SFD_GCC " (GCC ${gcc}'s or newer)")
  endif()
endforeach()
set(families)
set(SFD_DISTRIBUTIONS "")
foreach(row IN LISTS distributions)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 family)
  list(GET row 1 release)
  list(GET row 2 glibc)
  list(GET row 3 glibcxx)
  if(NOT family IN_LIST families AND glibc VERSION_GREATER_EQUAL SFD_GLIBC
      AND glibcxx VERSION_GREATER_EQUAL SFD_GLIBCXX)
    list(APPEND families "${family}")
    string(APPEND SFD_DISTRIBUTIONS "    ${family} ${release} (glibc ${glibc}) and newer\n")
  endif()
endforeach()
if(NOT families)
  message(FATAL_ERROR "no distribution known here has glibc ${SFD_GLIBC} and GLIBCXX_${SFD_GLIBCXX}")
endif()
string(REGEX REPLACE "\n$" "" SFD_DISTRIBUTIONS "${SFD_DISTRIBUTIONS}")

# What the release takes from the machine: each library the program or a
# bundled one asks for itself, with its Debian package, glibc's and GCC's
# own left out.
set(system_names)
foreach(file IN ITEMS "${dir}/sfd" ${bundled})
  if(NOT file STREQUAL "${dir}/sfd")
    set(file "${dir}/lib/${file}")
  endif()
  needed("${file}" wants)
  list(APPEND system_names ${wants})
endforeach()
list(REMOVE_DUPLICATES system_names)
list(REMOVE_ITEM system_names ${bundled})
list(SORT system_names CASE INSENSITIVE)
set(system_packages)
set(system_libraries)
foreach(name IN LISTS system_names)
  owner("${staged_${name}}" package)
  if(package MATCHES "^(libc6|libgcc-s1|libstdc\\+\\+6)$")
    continue()
  endif()
  list(APPEND system_packages ${package})
  list(APPEND system_libraries ${name})
endforeach()
list(REMOVE_DUPLICATES system_packages)
list(SORT system_packages)
# Words in lines of 76 columns at most: the first line starts with `first`,
# the others with `indent`, and all but the last end with `tail`.
function(wrap words first indent tail out)
  set(text "${first}")
  set(line "${first}")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}${tail}" width)
    if(width GREATER 76)
      string(APPEND text "${tail}\n${indent}")
      set(line "${indent}")
    endif()
    string(APPEND text " ${word}")
    string(APPEND line " ${word}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
wrap("${system_packages}" "    sudo apt-get install" "       " " \\" SFD_APT_LINE)
wrap("${system_libraries}" "   " "   " "" SFD_SYSTEM_LIBRARIES)

# The flashes of the whole show at the videos' size, as designed and gentle,
# counted by the general flash and red flash thresholds. The gentle show must
# pass in every second, or the release would promise what it does not keep.
if(NOT DEFINED FLASH_STEP)
  set(FLASH_STEP 1)
endif()
function(count_flashes look prefix)
  set(args --size 1920x1080 --fps 60 --step ${FLASH_STEP})
  if(look STREQUAL "gentle")
    list(APPEND args --gentle)
  endif()
  message(STATUS "Counting the flashes of the show, ${look}")
  execute_process(COMMAND "${FLASHES}" ${args} WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result MATCHES "^[01]$"
      OR NOT out MATCHES "failing seconds: ([0-9]+) of ([0-9]+): ([^\n]+)\n"
      OR NOT out MATCHES "most flashes in one second: ([0-9.]+) general [^,]*, ([0-9.]+) red")
    message(FATAL_ERROR "sfd-flashes failed (${result}): ${out}${err}")
  endif()
  string(REGEX MATCH "failing seconds: ([0-9]+) of ([0-9]+): ([^\n]+)\n" ignored "${out}")
  set(${prefix}_failing ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_seconds ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_list "${CMAKE_MATCH_3}" PARENT_SCOPE)
  string(REGEX MATCH "most flashes in one second: ([0-9.]+) general [^,]*, ([0-9.]+) red" ignored "${out}")
  set(${prefix}_general ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_red ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_result ${result} PARENT_SCOPE)
endfunction()
count_flashes(designed designed)
count_flashes(gentle gentle)
if(NOT gentle_result EQUAL 0 OR NOT gentle_failing EQUAL 0)
  message(FATAL_ERROR "the gentle show fails the flash thresholds in ${gentle_failing} seconds")
endif()
# Paragraphs of the warning, in words; no word holds a semicolon, which would
# split it.
# A second fails when a one-second stretch that fails ends in it, wherever
# the stretch starts, as sfd-flashes counts them.
string(CONCAT measured "Counted by the general flash and red flash thresholds of WCAG 2.3.1 "
  "in every one-second stretch (more than three flashes in one fail), the show fails in "
  "${designed_failing} of its ${designed_seconds} seconds (a failing stretch ends in each: "
  "${designed_list}), with up to ${designed_general} general and "
  "${designed_red} red flashes in one second.")
string(REGEX MATCHALL "[^ ]+" measured "${measured}")
wrap("${measured}" " " " " "" SFD_FLASHES_MEASURED)
string(CONCAT gentle "./sfd --gentle plays the same show without the flashing: the "
  "background and the lines keep to colours of nearly one brightness, none "
  "of them a saturated red, and the captions, the picture and the music are "
  "as they were. It fails in none of its seconds, with at most ${gentle_general} "
  "general and ${gentle_red} red flashes in one second. ${SFD_GENTLE_VIDEO} is that "
  "show as a video.")
string(REGEX MATCHALL "[^ ]+" gentle "${gentle}")
wrap("${gentle}" " " " " "" SFD_FLASHES_GENTLE)
configure_file("${README_IN}" "${dir}/README.txt" @ONLY)

# sfd-capture reads the track from its current directory, as the demo does.
foreach(look IN ITEMS designed gentle)
  set(capture_args --size 1920x1080 --fps 60)
  if(look STREQUAL "gentle")
    list(APPEND capture_args --gentle --out "${SFD_GENTLE_VIDEO}")
  else()
    list(APPEND capture_args --out "${SFD_VIDEO}")
  endif()
  if(DEFINED DURATION)
    list(APPEND capture_args --duration "${DURATION}")
  endif()
  message(STATUS "Capturing the show, ${look}")
  execute_process(COMMAND "${CAPTURE}" ${capture_args} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sfd-capture failed (${result})")
  endif()
endforeach()

# One .zip, which every compo machine and desktop unpacks; it keeps the
# programs' executable bit for unzip and the desktops' archive managers.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${archive}" --format=zip "${SFD_RELEASE}"
  WORKING_DIRECTORY "${stage}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing ${archive} failed (${result})")
endif()
file(REMOVE_RECURSE "${stage}")
message(STATUS "Wrote ${archive}")
