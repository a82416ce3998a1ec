#!/usr/bin/env bash
# Installs the tool into a scratch prefix and makes the packages: a .deb
# (Linux) and a .zip per Windows build; checks what each holds, and that the
# installed tool runs. Run after scripts/test.sh and scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install build/default --prefix "$prefix"
for f in bin/tarnel_extract share/man/man1/tarnel_extract.1 share/doc/tarnel_extract/README.md; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
status=0
"$prefix/bin/tarnel_extract" -h >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "installed tool: -h gave status $status, not 1"; exit 1; }

cpack --preset default
deb=$(ls build/default/tarnel-extract_*.deb)
dpkg-deb -c "$deb" | grep -q './usr/bin/tarnel_extract$'
dpkg-deb -c "$deb" | grep -q './usr/share/man/man1/tarnel_extract.1$'

for preset in windows-x86 windows-x64; do
    cpack --preset "$preset"
    zip=$(ls build/$preset/tarnel-extract-*.zip)
    cmake -E tar tf "$zip" | grep -qx 'tarnel_extract.exe'
    cmake -E tar tf "$zip" | grep -qx 'README.md'
done
echo "packages: $deb $(ls build/windows-*/tarnel-extract-*.zip | tr '\n' ' ')"
