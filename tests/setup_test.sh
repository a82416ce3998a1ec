#!/usr/bin/env bash
# scripts/setup.sh's choices as a table, on a machine of stand-ins: a PATH
# of its own where dpkg-query answers from a list of installed packages, id
# says who runs it, and apt-get (where there is one) records what it was
# asked. Each case: what is missing, who runs it, with or without apt-get;
# the status, what it printed and what apt-get installed.
set -uo pipefail
setup=$1
failures=0

# Every package the script asks of, installed unless a case removes it.
all_packages="libxxhash-dev libisal-dev chromium imagemagick exfat-fuse exfatprogs fuse3 strace
cmake g++ zlib1g-dev libgtest-dev clang-format nasm clang libclang-rt-14-dev g++-mingw-w64-i686
g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 dpkg-dev lintian man-db groff"

# use missing uid apt status expected-install expected-output-grep...
check() {
    local use=$1 missing=$2 uid=$3 apt=$4 status=$5 installs=$6
    shift 6
    local box
    box=$(mktemp -d)
    mkdir "$box/bin"
    for tool in grep mktemp tail rm; do
        ln -s "$(type -P "$tool")" "$box/bin/$tool"
    done
    local have=" "
    for pkg in $all_packages; do
        [[ " $missing " == *" $pkg "* ]] || have+="$pkg "
    done
    printf '%s\n' "#!$BASH" "[[ \"$have\" == *\" \${*: -1} \"* ]] && printf 'install ok installed' && exit 0; exit 1" \
        >"$box/bin/dpkg-query"
    printf '%s\n' "#!$BASH" "echo $uid" >"$box/bin/id"
    # The machine's own tools, which ci looks for by name.
    for tool in cmake g++ clang-format clang++ nasm; do
        printf '%s\n' "#!$BASH" >"$box/bin/$tool"
    done
    if [ "$apt" = apt ]; then
        printf '%s\n' "#!$BASH" "echo \"\$*\" >>'$box/apt.log'" >"$box/bin/apt-get"
    fi
    chmod +x "$box/bin/"*
    local out got
    out=$(PATH="$box/bin" "$BASH" "$setup" "$use" 2>&1)
    got=$?
    local label="$use, missing '$missing', uid $uid, $apt"
    if [ "$got" != "$status" ]; then
        echo "FAIL $label: status $got, not $status; printed: $out"
        failures=$((failures + 1))
    fi
    local asked=""
    [ -f "$box/apt.log" ] && asked=$(grep '^install' "$box/apt.log" | sed 's/.*--no-install-recommends //')
    if [ "$asked" != "$installs" ]; then
        echo "FAIL $label: apt-get installed '$asked', not '$installs'"
        failures=$((failures + 1))
    fi
    for want in "$@"; do
        if [ "$want" = "(nothing)" ]; then
            [ -z "$out" ] || { echo "FAIL $label: printed '$out'"; failures=$((failures + 1)); }
        elif ! grep -qF -- "$want" <<<"$out"; then
            echo "FAIL $label: no '$want' in: $out"
            failures=$((failures + 1))
        fi
    done
    rm -rf "$box"
}
# Nothing missing: silent, nothing installed.
check build "" 0 apt 0 "" "(nothing)"
check test "" 1000 none 0 "" "(nothing)"
# Root with apt-get: one line, and exactly what the use needs.
check build "libxxhash-dev chromium" 0 apt 0 "libxxhash-dev" \
    "setup: installing from Debian's packages: libxxhash-dev"
check test "libxxhash-dev chromium strace" 0 apt 0 "libxxhash-dev chromium strace" \
    "setup: installing from Debian's packages: libxxhash-dev chromium strace"
check ci "wine64 lintian" 0 apt 0 "wine64 lintian" "installing from Debian's packages: wine64 lintian"
# Not root, or no apt-get: a build need stops with the line to run...
check build "libxxhash-dev" 1000 apt 1 "" \
    "setup: the build needs libxxhash-dev; run as root: apt-get install libxxhash-dev"
check test "libxxhash-dev chromium" 0 none 1 "" "apt-get install libxxhash-dev" "apt-get install chromium"
# ...a test's need names the tests skipped and goes on...
check test "chromium imagemagick" 1000 apt 0 "" \
    "setup: without chromium imagemagick these tests are skipped: PageInABrowser.*, PageFile.AnInterruptedRunWritesThePageOfWhatWasDone;" \
    "to run them, run as root: apt-get install chromium imagemagick"
check test "fuse3" 1000 apt 0 "" "Verdicts.AFolderThatIgnoresCaseIsFoundByTrying" \
    "HeldFolders.TwoRunsAtOnceUnderTwoSpellingsLeaveEachOthersFiles"
# ...and ISA-L's absence only slows the tools.
check build "libisal-dev" 1000 apt 0 "" "apt-get install libisal-dev" "zlib's engine"
# A use the script does not know.
check install "" 0 apt 2 "" "usage: setup.sh build|test|ci"

[ "$failures" = 0 ] && echo "setup.sh: every case as expected"
exit $((failures > 0))
