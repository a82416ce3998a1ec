#!/usr/bin/env bash
# Sets up a 32-bit Wine that runs the PE32 executables (the windows-x86
# preset) on a 64-bit Debian machine whose kernel cannot execute i386 ELF
# programs, in build/wine32/:
#   qemu/qemu-i386   user-mode QEMU, which runs 32-bit Wine's loader;
#   lib/wine/wine    the loader's wrapper: the program to run a PE32 with;
#   prefix/          the Wine prefix the wrapper always uses.
#   bash scripts/wine32.sh
# Idempotent. Root is needed once, for Debian's wine32:i386 (which needs the
# i386 architecture added to dpkg). Nothing is downloaded but Debian's
# packages: qemu-user comes from the release's backports through apt with a
# private sources list made from the machine's own, so the machine's apt
# configuration stays as it was, and is unpacked here, not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/private-apt.sh
out=$PWD/build/wine32
wrapper=$out/lib/wine/wine
if [ -x "$wrapper" ] && [ -x "$out/qemu/qemu-i386" ] && [ -f "$out/prefix/drive_c/windows/syswow64/kernel32.dll" ]; then
    exit 0
fi
export WINEDEBUG=-all

# 1. Debian's 32-bit Wine, beside the 64-bit one (same version: apt keeps
# Multi-Arch packages in step).
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends wine32:i386 >/dev/null
fi

# 2. qemu-i386. The release's own QEMU (7.2 in bookworm) takes Wine's
# fixed-address memory reservations as mere hints and spends about 50 s
# starting each program; 8.0 and later start one in well under a second.
qemu_at_least=8.0
if [ ! -x "$out/qemu/qemu-i386" ]; then
    work=$out/download
    rm -rf "$work"
    mkdir -p "$work/deb"
    private_apt_init "$work"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # The machine's sources for the release itself, pointed at its backports.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v release="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
            { $0 = "\n" $0 }  # every field line, the first too, follows a line break
            $0 ~ ("\nSuites:[^\n]*[ \t]" release "([ \t\n]|$)") {
                sub(/\nSuites:[^\n]*/, "\nSuites: " release "-backports"); print substr($0, 2) }' "$f" \
            >"$work/apt/sources/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n "s/^deb \(.*\) $codename \(.*\)/deb \1 $codename-backports \2/p" /etc/apt/sources.list >"$work/apt/sources/machine.list"
    fi
    apt-get "${apt_private[@]}" update >/dev/null
    # apt-get download writes as the _apt user where it can; the folder is root's.
    (cd "$work/deb" && apt-get "${apt_private[@]}" -o APT::Sandbox::User=root download qemu-user >/dev/null)
    deb=$(ls "$work"/deb/qemu-user_*.deb)
    version=$(dpkg-deb -f "$deb" Version)
    if dpkg --compare-versions "${version#*:}" lt "$qemu_at_least"; then
        echo "wine32: qemu-user $version from backports is older than $qemu_at_least, too slow to start Wine" >&2
        exit 1
    fi
    mkdir -p "$work/x" "$out/qemu"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/x" ./usr/bin/qemu-i386
    mv "$work/x/usr/bin/qemu-i386" "$out/qemu/qemu-i386"
    rm -rf "$work"
fi

# 3. A private copy of Wine's lib/wine folder. 32-bit Wine re-executes its
# own loader for every new process, from the folder the loader lives in, and
# 64-bit Wine starts a 32-bit program through the "wine" beside it: here that
# is the wrapper, so every child process goes through QEMU too. The loaders
# are real copies (each finds its folder from its own path); the rest, and
# the library and data folders the loaders look for beside lib/wine, are
# links to the system's.
rm -rf "$out/lib" "$out/share"
mkdir -p "$out/lib/wine"
cp /usr/lib/wine/wine "$out/lib/wine/wine.bin"
cp /usr/lib/wine/wine64 "$out/lib/wine/wine64"
for f in /usr/lib/wine/wineserver*; do
    ln -s "$f" "$out/lib/wine/"
done
ln -s /usr/lib/x86_64-linux-gnu "$out/lib/x86_64-linux-gnu"
ln -s /usr/lib/i386-linux-gnu "$out/lib/i386-linux-gnu"
ln -s /usr/share "$out/share"
# -0 "$0": the loader sees the wrapper as its own name, and re-executes that.
# Without it a test cannot start the tool.
cat >"$wrapper" <<'EOF'
#!/bin/sh
# Runs 32-bit Wine's loader through QEMU, in this folder's own prefix.
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${here%/lib/wine}/prefix" WINELOADERNOEXEC=1
exec "${here%/lib/wine}/qemu/qemu-i386" -0 "$here/wine" "$here/wine.bin" "$@"
EOF
chmod +x "$wrapper"

# 4. The prefix, made by this copy: one made by the system's wine64 has an
# empty syswow64, with no 32-bit DLLs in it.
rm -rf "$out/prefix"
WINEPREFIX=$out/prefix "$out/lib/wine/wine64" wineboot -u >/dev/null 2>&1
WINEPREFIX=$out/prefix /usr/lib/wine/wineserver -w
if [ ! -f "$out/prefix/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "wine32: the prefix in $out/prefix has no 32-bit system folder" >&2
    exit 1
fi
echo "wine32: 32-bit Wine in $out (run a PE32 with $wrapper)"
