# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
# `make install` and `make uninstall`: where to, and a staging root in front.
PREFIX     ?= /usr/local
DESTDIR    ?=
# What `make install` put, for `make uninstall`; the tests keep one of their own.
INSTALL_RECORD ?= $(BUILD)/installed_files.txt
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# More CMake settings, e.g. -DSFD_WERROR=ON as CI builds.
CMAKE_ARGS ?=

# Every Debian package needed to build, run, test and regenerate the assets.
PACKAGES := cmake pkg-config g++ make \
            libsdl2-dev libmpg123-dev libcairo2-dev libpango1.0-dev libx11-dev libxext-dev \
            libxinerama-dev libwayland-dev libxkbcommon-dev wayland-protocols libwayland-bin \
            libgtest-dev fonts-dejavu-core fonts-dejavu-extra \
            xvfb xdotool openbox wmctrl x11-utils lame
# dbus-launch, which would start a session bus that outlives the program:
# a test makes sure that nothing does.
PACKAGES += dbus-x11
# Native Wayland and XWayland in the end-to-end tests.
PACKAGES += weston xwayland
# The compositors the show is tested on as a native Wayland client: sway
# headless (wtype types on it, grim takes its pictures, swaymsg's tree is read
# with nlohmann's JSON), kwin with its own title bars (breeze), and mutter,
# these two under a D-Bus session of their own (dbus-run-session; kwin is
# asked about its windows through dbus-send).
PACKAGES += sway wtype grim nlohmann-json3-dev kwin-wayland kwin-style-breeze mutter dbus-daemon dbus-bin
# libdbus: the thread that feeds the sound asks rtkit, on the system bus,
# for a real-time priority where the kernel would not give it one.
PACKAGES += libdbus-1-dev
# A private sound server for the end-to-end tests and the benchmark.
PACKAGES += pulseaudio pulseaudio-utils
# PipeWire as a desktop runs it, for the same: the daemon and its tools,
# its session manager (which links a stream to the sink) and its PulseAudio
# server; dbus-daemon above gives wireplumber a session bus of its own.
PACKAGES += pipewire pipewire-bin wireplumber pipewire-pulse
# The benchmark's check from outside: it records the sound server's null
# sink with libpulse and watches the screen with X DAMAGE.
PACKAGES += libpulse-dev libxdamage-dev
# The end-to-end tests read the pointer's cursor through XFixes.
PACKAGES += libxfixes-dev
# sfd-capture encodes with it; its tests read the video back with it.
PACKAGES += ffmpeg
# The one style of the sources: `make format`, and a test that checks it.
PACKAGES += clang-format
# `make package` (CPack's DEB generator: dpkg-shlibdeps, file) and its tests
# (lintian, desktop-file-validate); the release's tests unzip it.
PACKAGES += dpkg-dev file lintian desktop-file-utils unzip
# `make release`: the search path of the release's program and of the
# libraries it carries.
PACKAGES += patchelf

# `make web`: the web edition, built by Debian's emscripten, whose emcc
# needs acorn (node-acorn, found through NODE_PATH) to finish a link, its
# site written by python3 and gzip; its tests drive Debian's Chromium and
# Firefox ESR headless, the latter with a private pulseaudio.
WEB_PACKAGES := emscripten node-acorn chromium nodejs python3 gzip firefox-esr pulseaudio
WEB_BUILD    ?= build-web
# `make bench` scores the page with Lighthouse, from npm.
LIGHTHOUSE_PACKAGES := npm chromium pulseaudio
LIGHTHOUSE          := 12
export NODE_PATH := /usr/share/nodejs

# `make windows`: sfd.exe, built by Debian's mingw-w64 with libmpg123 from
# Debian's source package of the version libmpg123-dev has (which needs
# apt's source lists, added from Debian's own entries where missing), the
# icon converted by python3 and the faces embedded from DejaVu's packages;
# its unit tests are built with GoogleTest's sources (googletest).
WINDOWS_PACKAGES := cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools python3 libmpg123-dev dpkg-dev \
                    fonts-dejavu-core fonts-dejavu-extra googletest
WINDOWS_BUILD    ?= build-windows
# The Windows edition's tests run under Wine, with the desktop's.
PACKAGES += wine wine64

# `make fuzz`: clang's libFuzzer, with its sanitizers' runtimes, on the music
# file's checks and the decoder, over a libmpg123 built with them from
# Debian's source of libmpg123-dev's version (fetched and unpacked as for
# `make windows`, with apt's source lists, by cmake and patch); lame and
# ffmpeg encode more of its seeds.
FUZZ_PACKAGES := cmake make clang libclang-rt-14-dev libmpg123-dev patch lame ffmpeg
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 600

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test bench fuzz fuzz-build assets format clean install uninstall package release web windows \
        source-lists

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd assets && ../$(BUILD)/sfd

# -O1 with line tables, as the sanitizers advise: their reports keep file
# and line, and the build takes half the time of -O2 -g (4 against 8.5
# minutes here), for runs a fifth longer.
ASAN_FLAGS := -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g1' -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -g1'

# Source packages' lists beside the binary ones, for each of Debian's own
# entries (those signed with Debian's archive key), where apt has none.
SOURCE_LIST := /etc/apt/sources.list.d/sfd-deb-src.sources
source-lists:
	@if ! apt-cache showsrc mpg123 2>/dev/null | grep -q '^Version:'; then \
	  echo "Adding apt's source lists ($(SOURCE_LIST))"; \
	  for f in /etc/apt/sources.list.d/*.sources; do \
	    [ -f "$$f" ] && [ "$$f" != $(SOURCE_LIST) ] && \
	      awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian-archive-keyring/ && /Types:[^\n]*deb/ \
	        { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$$f"; \
	  done | $(SUDO) tee $(SOURCE_LIST) >/dev/null; \
	  if [ -f /etc/apt/sources.list ]; then \
	    sed -n 's/^deb \(.*debian.*\)$$/deb-src \1/p' /etc/apt/sources.list | \
	      $(SUDO) tee /etc/apt/sources.list.d/sfd-deb-src.list >/dev/null; \
	  fi; \
	  $(SUDO) apt-get update; \
	fi

windows:
	@$(MAKE) --no-print-directory deps PACKAGES='$(WINDOWS_PACKAGES)'
	@$(MAKE) --no-print-directory source-lists
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The unit tests run a second time built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and so does the program itself, once. The web
# edition is built first, for its tests in Chromium, and so is the Windows
# edition, for its tests under Wine. Last the fuzzer is built and runs for
# 30 s, so that it keeps building and what breaks on its seeds fails the
# tests.
test: web windows build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo $(ASAN_FLAGS) -DSFD_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build build-asan -j $(JOBS) --target sfd_unit_tests sfd_sanitized_e2e_tests
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

bench: deps
	@$(MAKE) --no-print-directory deps PACKAGES='$(WINDOWS_PACKAGES)'
	@$(MAKE) --no-print-directory source-lists
	cmake -S . -B build-bench-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DSFD_BENCH=ON $(CMAKE_ARGS)
	cmake --build build-bench-windows -j $(JOBS) --target sfd
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSFD_BENCH=ON \
	    -DSFD_WINDOWS_BENCH_EXE=$(CURDIR)/build-bench-windows/sfd.exe
	cmake --build build-bench -j $(JOBS)
	build-bench/sfd-bench
	@$(MAKE) --no-print-directory web
	node bench/web_bench.js $(WEB_BUILD)/site bench/results.json
	@$(MAKE) --no-print-directory deps PACKAGES='$(LIGHTHOUSE_PACKAGES)'
	npm install --prefix build-bench/lighthouse --no-audit --no-fund --loglevel=error lighthouse@$(LIGHTHOUSE)
	node bench/lighthouse.js build-bench/lighthouse/node_modules/.bin/lighthouse $(WEB_BUILD)/site bench/results.json

# Fuzzes for FUZZ_SECONDS in FUZZ_BUILD (tests/fuzz), keeps what it finds in
# tests/fuzz/regressions for the unit tests, and fails when it found something.
fuzz: fuzz-build
	tests/fuzz/run_fuzzer.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The instrumented libmpg123 is built once and kept in FUZZ_BUILD/mpg123.
fuzz-build:
	@$(MAKE) --no-print-directory deps PACKAGES='$(FUZZ_PACKAGES)'
	@$(MAKE) --no-print-directory source-lists
	JOBS=$(JOBS) tests/fuzz/build_mpg123.sh $(FUZZ_BUILD)
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# $(WEB_BUILD)/site: the page, the program, the track and their .gz, to be
# served as they are (docs/web.md says how).
web:
	@$(MAKE) --no-print-directory deps PACKAGES='$(WEB_PACKAGES)'
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WEB_BUILD) -j $(JOBS)

assets: build
	cmake --build $(BUILD) --target assets

# Applies .clang-format to every C++ source of the tree.
format:
	git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

# The programs, the track, the desktop entry, the icons and the man page under
# PREFIX, with DESTDIR in front.
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(abspath $(PREFIX))'
	DESTDIR='$(DESTDIR)' cmake -D MANIFEST=$(BUILD)/install_manifest.txt -D RECORD='$(INSTALL_RECORD)' \
	    -P packaging/record_install.cmake

uninstall:
	cmake -D RECORD='$(INSTALL_RECORD)' -P packaging/uninstall.cmake

# $(BUILD)/sfd_<version>_amd64.deb, installed under /usr.
package: build
	cd $(BUILD) && cpack -G DEB

# $(BUILD)/sfd-<version>.zip: the demo for Linux with the libraries a stock
# desktop may lack, sfd.exe for Windows, its track, README.txt and the
# show's videos.
release: build windows
	cmake --build $(BUILD) --target release

clean:
	rm -rf $(BUILD) build-bench build-asan $(WEB_BUILD) $(WINDOWS_BUILD)
