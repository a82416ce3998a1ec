#!/usr/bin/env bash
# Cross-builds the Windows executables with MinGW-w64 and runs the whole test
# suite against the 64-bit one under Wine. The 32-bit build is built but not
# run: this machine's kernel cannot run 32-bit programs.
# Needs: g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 (and
# nasm, dpkg-dev for ISA-L)
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

cmake --preset windows-x86
cmake --build --preset windows-x86

# The x64 executable inflates with ISA-L, cross-built from Debian's source
# package; without it (no network, no nasm) it builds with zlib alone.
bash scripts/isal-build.sh mingw || echo "windows.sh: no ISA-L for MinGW-w64; the x64 build inflates with zlib"
cmake --preset windows-x64
cmake --build --preset windows-x64
# Keep one Wine server up for the whole run: by default it exits a moment
# after its last client, and a test starting just then loses its connection
# ("wine client error: ... Connection reset by peer"). A server left from
# before is stopped first, as -p cannot change a running one.
wineserver=/usr/lib/wine/wineserver
# The server works in the prefix's folder: on a new machine it is not there
# yet (the first Wine start below fills it).
mkdir -p "${WINEPREFIX:-$HOME/.wine}"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A first Wine start sets up its prefix, which takes a while: do it before
# the tests, whose discovery has a time limit.
/usr/lib/wine/wine64 build/windows-x64/tarnel_extract.exe -h x >/dev/null || true
ctest --preset windows-x64 -j"$(nproc)"
