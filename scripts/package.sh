#!/usr/bin/env bash
# Installs the tool into a scratch prefix and makes the packages: the .deb
# and a .zip per Windows build. Checks what a user meets: the man page
# renders without a groff warning; lintian passes the .deb with no error and
# no warning; the .deb installs, its tool extracts a bundled sample, and
# removing it leaves nothing behind; each zip holds the exe, the README and
# the licence as CR LF text, and its exe extracts a sample under Wine. Run
# as root (it installs the .deb). The executables come from the release
# build (scripts/isal-build.sh native, then the release preset) and the two
# Windows builds (scripts/windows.sh builds and tests them); a build that is
# missing is made here first, without its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/release/tarnel_extract ] || [ ! -x build/release/tarnel_extract_all ]; then
    echo "package.sh: building the release executable first (scripts/isal-build.sh native, preset release)"
    bash scripts/isal-build.sh native
    cmake --preset release >/dev/null
    cmake --build --preset release
fi
for preset in windows-x86 windows-x64; do
    if [ ! -f build/$preset/tarnel_extract.exe ] || [ ! -f build/$preset/tarnel_extract_all.exe ]; then
        echo "package.sh: building build/$preset first"
        if [ $preset = windows-x64 ]; then
            bash scripts/isal-build.sh mingw || echo "package.sh: no ISA-L for MinGW-w64; the x64 build inflates with zlib"
        fi
        cmake --preset $preset >/dev/null
        cmake --build --preset $preset
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check failed: $*" >&2; exit 1; }

# The install tree.
prefix=$scratch/prefix
cmake --install build/release --prefix "$prefix" >/dev/null
for f in bin/tarnel_extract bin/tarnel_extract_all share/man/man1/tarnel_extract.1.gz \
    share/man/man1/tarnel_extract_all.1.gz share/doc/tarnel-extract/README.md \
    share/doc/tarnel-extract/copyright share/doc/tarnel-extract/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done

# The .deb: lintian, install, use, remove.
rm -f build/release/tarnel-extract_*.deb
cpack --preset release >/dev/null
deb=$(ls build/release/tarnel-extract_*.deb)

# The man pages: groff's warnings, and the version the package carries.
version=$(dpkg-deb -f "$deb" Version)
for page in tarnel_extract tarnel_extract_all; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$page man page warnings: $warnings"
    # The .TH line (a page with a table opens with the line that asks man for tbl).
    zcat "$prefix/share/man/man1/$page.1.gz" | grep '^\.TH' | grep -q "$page $version\"" ||
        fail "the $page man page does not carry version $version"
done

lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings on $deb"
# Depends comes from what the executable loads: nothing, for the static one.
if ldd "$prefix/bin/tarnel_extract" >/dev/null 2>&1; then
    dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends was not derived"
else
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "a static executable with Depends: $(dpkg-deb -f "$deb" Depends)"
fi

dpkg -i "$deb" >/dev/null
work=$scratch/work
mkdir "$work"
cp samples/garden_bench.tarnel "$work/"
(cd "$work" && /usr/bin/tarnel_extract -e garden_bench.tarnel >/dev/null) || fail "the installed tool failed"
cmp -s "$work/Garden - Bench at dusk(02a7).jpg" samples/content/bench.jpg || fail "the installed tool's picture differs"
[ "$(ls "$work" | wc -l)" -eq 2 ] || fail "the installed tool left more than its output: $(ls "$work")"
# The folder tool, over the samples, into a folder of its own.
cp samples/*.tarnel "$work/"
(cd "$work" && /usr/bin/tarnel_extract_all -q -C all . >/dev/null) || fail "the installed tarnel_extract_all failed"
cmp -s "$work/all/Garden - Bench at dusk(02a7).jpg" samples/content/bench.jpg ||
    fail "the installed tarnel_extract_all's picture differs"
[ "$(ls "$work/all" | wc -l)" -eq 4 ] || fail "tarnel_extract_all made: $(ls "$work/all")"
# Every shared library the installed tool loads must come from a package it depends on.
for lib in $( (ldd /usr/bin/tarnel_extract /usr/bin/tarnel_extract_all 2>/dev/null || true) | awk '/=>/ {print $3}'); do
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | cut -d: -f1 | head -1) ||
        owner=$(dpkg -S "$lib" | cut -d: -f1 | head -1)
    dpkg-deb -f "$deb" Depends | grep -q "${owner%%:*}" || fail "$lib ($owner) is loaded but not in Depends"
done
files=$(dpkg -L tarnel-extract | while read -r path; do [ -d "$path" ] || echo "$path"; done)
dpkg -r tarnel-extract >/dev/null
for path in $files; do
    [ ! -e "$path" ] || fail "left behind after removal: $path"
done
dpkg -s tarnel-extract >/dev/null 2>&1 && fail "the package is still registered"

# The Windows zips.
for preset in windows-x86 windows-x64; do
    rm -f build/$preset/tarnel-extract-*.zip
    cpack --preset "$preset" >/dev/null
    zip=$(realpath build/$preset/tarnel-extract-"$version"-windows-*.zip)
    unpacked=$scratch/$preset
    mkdir "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    # One folder, named after the zip, holding the three files.
    top=$(basename "$zip" .zip)
    [ "$(ls "$unpacked")" = "$top" ] || fail "$zip does not unpack into one folder $top: $(ls "$unpacked")"
    unpacked=$unpacked/$top
    [ "$(cd "$unpacked" && ls | sort | tr '\n' ' ')" = "LICENSE.txt README.txt tarnel_extract.exe tarnel_extract_all.exe " ] ||
        fail "$zip holds: $(ls "$unpacked")"
    for text in README.txt LICENSE.txt; do
        # Every line feed follows a carriage return.
        [ "$(tr -cd '\n' <"$unpacked/$text" | wc -c)" -eq "$(LC_ALL=C grep -c $'\r$' "$unpacked/$text")" ] ||
            fail "$text in $zip has lines without CR LF"
    done
    # The zip's own executable, as shipped, extracts a sample as the installed
    # tool did, under the Wine that runs it (32-bit Wine: scripts/wine32.sh).
    case $preset in
        windows-x86) wine=build/wine32/lib/wine/wine prefix_dir=$PWD/build/wine32/prefix ;;
        *) wine=/usr/lib/wine/wine64 prefix_dir=${WINEPREFIX:-$HOME/.wine} ;;
    esac
    if [ -x "$wine" ]; then
        wine=$(realpath "$wine")
        run=$scratch/run-$preset
        mkdir "$run"
        cp samples/garden_bench.tarnel "$run/"
        (cd "$run" && WINEDEBUG=-all WINEPREFIX=$prefix_dir "$wine" "$unpacked/tarnel_extract.exe" \
            -e garden_bench.tarnel >/dev/null 2>&1) || fail "the $preset zip's tool failed"
        # Wine's server and services go, so that none outlives this script.
        WINEPREFIX=$prefix_dir /usr/lib/wine/wineserver -k 2>/dev/null || true
        cmp -s "$run/Garden - Bench at dusk(02a7).jpg" samples/content/bench.jpg ||
            fail "the $preset zip's tool gave another picture"
        [ "$(ls "$run" | wc -l)" -eq 2 ] || fail "the $preset zip's tool left more than its output: $(ls "$run")"
        (cd "$run" && WINEDEBUG=-all WINEPREFIX=$prefix_dir "$wine" "$unpacked/tarnel_extract_all.exe" \
            -q -C all garden_bench.tarnel >/dev/null 2>&1) || fail "the $preset zip's tarnel_extract_all failed"
        WINEPREFIX=$prefix_dir /usr/lib/wine/wineserver -k 2>/dev/null || true
        cmp -s "$run/all/Garden - Bench at dusk(02a7).jpg" samples/content/bench.jpg ||
            fail "the $preset zip's tarnel_extract_all gave another picture"
    fi
done
echo "packages: $deb $(ls build/windows-*/tarnel-extract-*.zip | tr '\n' ' ')"
