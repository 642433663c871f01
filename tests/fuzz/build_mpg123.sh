#!/bin/sh
# Builds libmpg123 for the music fuzzer: Debian's source of the very version
# the program links (libmpg123-dev's), compiled by clang with the fuzzer's
# coverage and both sanitizers, so that the fuzzer steers by the decoder's
# own branches and the sanitizers see its memory. A static library with its
# headers in BUILD/mpg123; while the version, this script and
# cmake/debian_source.cmake stay the same, a second run does nothing.
#
#   tests/fuzz/build_mpg123.sh BUILD
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD" >&2
    exit 2
fi
mkdir -p "$1"
build=$(cd "$1" && pwd)
prefix=$build/mpg123
sources=$build/mpg123-src

package=$(dpkg-query -W -f='${source:Package}' libmpg123-dev)
version=$(dpkg-query -W -f='${source:Version}' libmpg123-dev)
# Fetched, checked and unpacked with Debian's patches as for the Windows
# edition; the download is kept beside the build.
debian_source=$(cd "$(dirname "$0")/../../cmake" && pwd)/debian_source.cmake
# The C decoder everywhere (generic): the hand-written assembly of the other
# CPU choices is out of the sanitizers' and the coverage's sight.
cpu=generic
# The synthesis filters and the DCTs branch on nothing of the stream, yet
# the fuzzer's tracing of the comparisons in their sanitizer checks took
# some 40 % of its time: the sanitizers keep them, the fuzzer's coverage
# leaves them out, for 2.5 times the inputs a second.
ignored=$build/mpg123-coverage-ignored.txt
flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags="$flags -fsanitize-coverage-ignorelist=$ignored"
# The recipe is this script and the unpacking's: a change of either builds
# anew.
stamp="$package $version $(cat "$0" "$debian_source" | cksum | cut -d' ' -f1)"
if [ -f "$prefix/lib/libmpg123.a" ] && [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "libmpg123 $version for the fuzzer: built before, in $prefix"
    exit 0
fi

rm -rf "$prefix"
cmake -D PACKAGE="$package" -D VERSION="$version" -D DOWNLOAD_DIR="$build/mpg123-download" \
    -D SOURCE_DIR="$sources" -P "$debian_source"
cd "$sources"

printf '%s\n' 'src:*/synth*.c' 'src:*/dct64*.c' 'fun:INT123_dct36' 'fun:dct36' 'fun:dct12' >"$ignored"

# Only the library and its headers: no player, no output modules. The
# configure checks' programs are built without the sanitizers, so that what
# a sanitizer would say of them cannot change what is found; the
# sanitizers' runtime comes with the fuzzer's link.
CC=clang CFLAGS="-O1 -g1" ./configure --prefix="$prefix" --disable-shared --enable-static --with-cpu=$cpu \
    --with-audio=dummy --with-default-audio=dummy --disable-modules --disable-network \
    --disable-dependency-tracking >"$build/mpg123-configure.log" 2>&1 || {
    tail -n 40 "$build/mpg123-configure.log"
    exit 1
}
make -j"${JOBS:-4}" CFLAGS="$flags" src/libmpg123/libmpg123.la >"$build/mpg123-make.log" 2>&1 || {
    tail -n 40 "$build/mpg123-make.log"
    exit 1
}
mkdir -p "$prefix/lib" "$prefix/include"
cp src/libmpg123/.libs/libmpg123.a "$prefix/lib/"
cp src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$prefix/include/"
echo "$stamp" >"$prefix/stamp"
echo "libmpg123 $version for the fuzzer: built in $prefix"
