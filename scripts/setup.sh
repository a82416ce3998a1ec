#!/usr/bin/env bash
# Installs, from Debian's packages, what a fresh machine (g++, CMake,
# GoogleTest, zlib's headers) lacks for one of three uses, and says so in one
# line; nothing else is ever fetched:
#
#   setup.sh build   the tools: xxHash's header (needed), ISA-L (the faster
#                    inflate; without it the build uses zlib's)
#   setup.sh test    the same, and what tests use: a browser and ImageMagick
#                    (the page), exFAT through FUSE (a folder that ignores
#                    letter case), strace (a run held at one system call)
#   setup.sh ci      everything .ci/run uses besides: the formatting check,
#                    the fuzzer, the Windows builds under Wine, the packages
#
# Where it cannot install (not root, or no apt-get), it prints the one
# apt-get line that would, and stops (status 1) only where the build itself
# needs a package; for the rest it names what goes without and goes on.
set -euo pipefail

use=${1:-build}
case "$use" in
    build | test | ci) ;;
    *)
        echo "usage: setup.sh build|test|ci" >&2
        exit 2
        ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

needed=()    # the build fails without them
optional=()  # the build goes on without them
testing=()   # tests are skipped without them
missing_from() {
    local -n into=$1
    shift
    local pkg
    for pkg in "$@"; do
        installed "$pkg" || into+=("$pkg")
    done
}
missing_from needed libxxhash-dev
missing_from optional libisal-dev
if [ "$use" != build ]; then
    missing_from testing chromium imagemagick exfat-fuse exfatprogs fuse3 strace
fi
if [ "$use" = ci ]; then
    # What .ci/run builds and checks with, beyond the tests: all of it needed.
    # The machine's own tools are looked for as they are, wherever they came from.
    command -v cmake >/dev/null || needed+=(cmake)
    command -v g++ >/dev/null || needed+=(g++)
    command -v clang-format >/dev/null || needed+=(clang-format)
    command -v clang++ >/dev/null || needed+=(clang)
    command -v nasm >/dev/null || needed+=(nasm)
    [ -f /usr/include/zlib.h ] || needed+=(zlib1g-dev)
    [ -f /usr/include/gtest/gtest.h ] || needed+=(libgtest-dev)
    missing_from needed libisal-dev libclang-rt-14-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
        libz-mingw-w64-dev wine64 dpkg-dev lintian man-db groff
    missing_from needed chromium imagemagick exfat-fuse exfatprogs fuse3 strace
    testing=()
    optional=()
fi

all=()
for pkg in "${needed[@]}" "${optional[@]}" "${testing[@]}"; do
    [[ " ${all[*]} " == *" $pkg "* ]] || all+=("$pkg")
done
[ ${#all[@]} -gt 0 ] || exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "setup: installing from Debian's packages: ${all[*]}"
    log=$(mktemp)
    if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${all[@]}"; } \
        >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        rm -f "$log"
        echo "setup: apt-get could not install ${all[*]}" >&2
        exit 1
    fi
    rm -f "$log"
    exit 0
fi

# Not root, or no apt-get: say what to run, and go on where the build can.
if [ ${#optional[@]} -gt 0 ]; then
    echo "setup: without ${optional[*]} the tools inflate with zlib's engine, which is slower;" \
        "for ISA-L's, run as root: apt-get install ${optional[*]}" >&2
fi
declare -A skipped_by=(
    [chromium]="PageInABrowser.*, PageFile.AnInterruptedRunWritesThePageOfWhatWasDone"
    [imagemagick]="PageInABrowser.*, PageFile.AnInterruptedRunWritesThePageOfWhatWasDone"
    [exfat-fuse]="Verdicts.AFolderThatIgnoresCaseIsFoundByTrying, HeldFolders.TwoSpellingsOfAFolderThatIgnoresCaseAreOneFolder, HeldFolders.TwoRunsAtOnceUnderTwoSpellingsLeaveEachOthersFiles"
    [exfatprogs]="Verdicts.AFolderThatIgnoresCaseIsFoundByTrying, HeldFolders.TwoSpellingsOfAFolderThatIgnoresCaseAreOneFolder, HeldFolders.TwoRunsAtOnceUnderTwoSpellingsLeaveEachOthersFiles"
    [fuse3]="Verdicts.AFolderThatIgnoresCaseIsFoundByTrying, HeldFolders.TwoSpellingsOfAFolderThatIgnoresCaseAreOneFolder, HeldFolders.TwoRunsAtOnceUnderTwoSpellingsLeaveEachOthersFiles"
    [strace]="NoReplaceRename.*, Outputs.AFailedRenameIsReportedAndLeavesNoScratchFile, TempName.*, Interrupts.WhileAnOutputIsWrittenLeaveTheOlderOutputAndNoScratchFile"
)
if [ ${#testing[@]} -gt 0 ]; then
    skipped=()
    for pkg in "${testing[@]}"; do
        [[ " ${skipped[*]} " == *" ${skipped_by[$pkg]} "* ]] || skipped+=("${skipped_by[$pkg]}")
    done
    joined=$(printf '%s, ' "${skipped[@]}")
    echo "setup: without ${testing[*]} these tests are skipped: ${joined%, };" \
        "to run them, run as root: apt-get install ${testing[*]}" >&2
fi
if [ ${#needed[@]} -gt 0 ]; then
    echo "setup: the build needs ${needed[*]}; run as root: apt-get install ${needed[*]}" >&2
    exit 1
fi
