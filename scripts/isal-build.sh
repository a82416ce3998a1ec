#!/usr/bin/env bash
# Builds ISA-L's static library from Debian's source package (libisal), for
#   native  the release executable, linked statically (a small file's run
#           then loads no shared library);
#   mingw   the Windows x64 executable (Debian ships no ISA-L for MinGW-w64).
# The result goes to build/isal-<target>/: lib/libisal.a and
# include/isa-l/*.h. Nothing is downloaded but the source package, through
# apt with a private deb-src list made from the machine's own apt sources,
# so the machine's apt configuration stays as it was.
#   bash scripts/isal-build.sh native|mingw
# Needs: nasm, dpkg-dev (dpkg-source); for mingw, g++-mingw-w64-x86-64.
set -euo pipefail
target=${1:?usage: isal-build.sh native|mingw}
case "$target" in native) arch_args=() ;; mingw) arch_args=(arch=mingw) ;; *) echo "native or mingw" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
# The versions the tool's ISA-L code is known to work with (its tail
# decoding reads the decoder's table layout), as cmake/isal.cmake has them.
# Another one must be checked first.
known_from=$(sed -n 's/^set(TARNEL_ISAL_KNOWN_FROM \([0-9.]*\))$/\1/p' cmake/isal.cmake)
known_to=$(sed -n 's/^set(TARNEL_ISAL_KNOWN_TO \([0-9.]*\))$/\1/p' cmake/isal.cmake)
[ -n "$known_from" ] && [ -n "$known_to" ] || { echo "isal-build: no version range in cmake/isal.cmake" >&2; exit 1; }
. scripts/private-apt.sh
out=$PWD/build/isal-$target
if [ -f "$out/lib/libisal.a" ] && [ -f "$out/include/isa-l/igzip_lib.h" ] && [ -f "$out/include/isa-l.h" ]; then
    exit 0
fi

work=$PWD/build/isal-source
if [ ! -d "$work/source" ]; then
    rm -rf "$work"
    mkdir -p "$work/download"
    private_apt_init "$work"
    # The machine's own sources, as deb-src: deb822 files and one-line lists.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/sources/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$work/apt/sources/machine.list"
    fi
    apt-get "${apt_private[@]}" update >/dev/null
    (cd "$work/download" && apt-get "${apt_private[@]}" source --download-only libisal >/dev/null 2>&1)
    dsc=$(ls "$work"/download/libisal_*.dsc)
    version=$(sed -n 's/^Version: \([^-]*\)-.*/\1/p' "$dsc")
    if dpkg --compare-versions "$version" lt "$known_from" || dpkg --compare-versions "$version" gt "$known_to"; then
        echo "isal-build: Debian's libisal is $version, outside $known_from to $known_to: check the tail decoding first" >&2
        exit 1
    fi
    dpkg-source --no-check -x "$dsc" "$work/source" >/dev/null
fi

build=$work/build-$target
rm -rf "$build"
cp -r "$work/source" "$build"
# isa-l.h says which version this is; CMake reads it (cmake/isal.cmake).
make -C "$build" -f Makefile.unx "${arch_args[@]}" AS=nasm lib isa-l.h -j"$(nproc)" >"$work/build-$target.log" 2>&1 ||
    { tail -20 "$work/build-$target.log"; exit 1; }
mkdir -p "$out/lib" "$out/include/isa-l"
cp "$build/bin/isa-l.a" "$out/lib/libisal.a"
cp "$build"/include/*.h "$out/include/isa-l/"
cp "$build/isa-l.h" "$out/include/isa-l.h"
echo "isal-build: ISA-L for $target in $out"
