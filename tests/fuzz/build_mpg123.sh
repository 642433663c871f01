#!/bin/sh
# Builds libmpg123 for the music fuzzer: Debian's source of the very version
# the program links (libmpg123-dev's), compiled by clang with the fuzzer's
# coverage and both sanitizers, so that the fuzzer steers by the decoder's
# own branches and the sanitizers see its memory. A static library with its
# headers in BUILD/mpg123; while the version and this script stay the same,
# a second run does nothing.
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
# The recipe is this script: a change of it builds anew.
stamp="$package $version $(cksum <"$0" | cut -d' ' -f1)"
if [ -f "$prefix/lib/libmpg123.a" ] && [ "$(cat "$prefix/stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "libmpg123 $version for the fuzzer: built before, in $prefix"
    exit 0
fi

SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

# A deb-src source beside each deb source of the machine, for apt-get source.
add_deb_src() {
    list=/etc/apt/sources.list.d/sfd-deb-src
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] && [ "$file" != "$list.sources" ] || continue
        awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ && !/(^|\n)Types:[^\n]*deb-src/ {
            sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done | $SUDO tee "$list.sources" >/dev/null
    lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb\([ \t]\)/deb-src\1/p')
    [ -z "$lines" ] || echo "$lines" | $SUDO tee "$list.list" >/dev/null
    $SUDO apt-get update
}

rm -rf "$sources" "$prefix"
mkdir -p "$sources"
cd "$sources"
dsc=${package}_${version#*:}.dsc
fetch() {
    apt-get source --download-only "$package=$version" >"$build/mpg123-fetch.log" 2>&1 || true
}
fetch
if [ ! -f "$dsc" ]; then
    echo "Adding deb-src sources for apt-get source"
    add_deb_src
    fetch
fi
# apt checked the .dsc against the archive's signed index, and the .dsc's
# hashes check the tarballs. The upstream signature is left out: not every
# mirror carries it, and nothing is built from it.
sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' "$dsc" 2>/dev/null |
    grep -v '\.asc$' >sha256sums || true
if [ ! -s sha256sums ] || ! sha256sum --quiet -c sha256sums; then
    cat "$build/mpg123-fetch.log"
    echo "apt-get source $package=$version did not give its source"
    exit 1
fi
# Unpacked as dpkg-source unpacks a 3.0 (quilt) package: the upstream
# tarball, Debian's folder over it, its patches in the order of the series.
mkdir tree
tar --no-same-owner -xf "$(grep -o '[^ ]*\.orig\.tar\.[a-z0-9]*$' sha256sums)" -C tree --strip-components=1
tar --no-same-owner -xf "$(grep -o '[^ ]*\.debian\.tar\.[a-z0-9]*$' sha256sums)" -C tree
cd tree
if [ -f debian/patches/series ]; then
    sed 's/#.*//' debian/patches/series | while read -r patch options; do
        [ -n "$patch" ] || continue
        patch --quiet --forward ${options:--p1} <"debian/patches/$patch"
    done
fi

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
