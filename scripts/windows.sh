#!/usr/bin/env bash
# Cross-builds the Windows executables with MinGW-w64 and runs the whole test
# suite on each: the x64 one under Debian's wine64, the PE32 one under 32-bit
# Wine started through user-mode QEMU (scripts/wine32.sh sets that up, as
# this machine's kernel cannot run 32-bit programs), the test past 4 GiB
# included.
# Needs: g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 (and
# nasm, dpkg-dev for ISA-L); root once, for scripts/wine32.sh.
#
#   bash scripts/windows.sh           both builds and both suites
#   bash scripts/windows.sh --exes    only tarnel_extract.exe and
#                                     tarnel_extract_all.exe of each build
#                                     (build/windows-x64/, build/windows-x86/);
#                                     no test, no Wine
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

if [ "${1:-}" = "--exes" ]; then
    bash scripts/isal-build.sh mingw || echo "windows.sh: no ISA-L for MinGW-w64; the x64 build inflates with zlib"
    for preset in windows-x64 windows-x86; do
        cmake --preset "$preset"
        cmake --build --preset "$preset" --target tarnel_extract tarnel_extract_all
    done
    ls -l build/windows-x64/*.exe build/windows-x86/*.exe
    exit 0
fi

# Keeps one Wine server up for the prefix in $1 until the script ends: by
# default it exits a moment after its last client, and a test starting just
# then loses its connection ("wine client error: ... Connection reset by
# peer"). A server left from before is stopped first, as -p cannot change a
# running one. Then a first start through $2 sets up the prefix and starts
# Wine's services, which takes a while: before ctest, whose discovery has a
# time limit, and so that the services do not inherit ctest's output pipe
# (ctest would then wait for them for ever).
wineserver=/usr/lib/wine/wineserver
prefixes=()
stop_servers() {
    for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true; done
}
trap stop_servers EXIT
start_wine() {
    local prefix=$1 wine=$2 exe=$3
    mkdir -p "$prefix"
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$wineserver" -w
    WINEPREFIX=$prefix "$wineserver" -p
    prefixes+=("$prefix")
    WINEPREFIX=$prefix "$wine" "$exe" -h x >/dev/null || true
}

# x64: inflates with ISA-L, cross-built from Debian's source package; without
# it (no network, no nasm) it builds with zlib alone.
bash scripts/isal-build.sh mingw || echo "windows.sh: no ISA-L for MinGW-w64; the x64 build inflates with zlib"
cmake --preset windows-x64
cmake --build --preset windows-x64
start_wine "${WINEPREFIX:-$HOME/.wine}" /usr/lib/wine/wine64 build/windows-x64/tarnel_extract.exe
ctest --preset windows-x64 -j"$(nproc)"

# PE32: zlib's inflate (Debian has no 32-bit ISA-L for MinGW-w64).
cmake --preset windows-x86
cmake --build --preset windows-x86
bash scripts/wine32.sh
start_wine "$PWD/build/wine32/prefix" build/wine32/lib/wine/wine build/windows-x86/tarnel_extract.exe
ctest --preset windows-x86 -j"$(nproc)"
ctest --preset windows-x86-large
