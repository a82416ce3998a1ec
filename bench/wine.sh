#!/usr/bin/env bash
# Times the Windows x64 executable under Wine with each engine, ISA-L's
# against zlib's, on the inputs bench/run.sh made in bench-out/ (-x, the
# expansion alone), in turn, and prints the median ratio per input.
#   bash bench/wine.sh [ROUNDS=3]
# Needs: the Windows cross toolchain, Wine, and bench-out/ from bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
export WINEDEBUG=-all
bash scripts/isal-build.sh mingw >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target tarnel_extract >/dev/null
cmake --preset windows-x64 -B build/windows-x64-zlib -DTARNEL_BUILD_TESTS=OFF -DTARNEL_INFLATE_ENGINE=zlib >/dev/null
cmake --build build/windows-x64-zlib --target tarnel_extract >/dev/null
isal_exe=$PWD/build/windows-x64/tarnel_extract.exe
zlib_exe=$PWD/build/windows-x64-zlib/tarnel_extract.exe
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wine" "$zlib_exe" -h x >/dev/null || true  # Wine's first start sets up its prefix

seconds() {  # runs the exe on the input in $work, prints the wall seconds
    local start end
    start=$(date +%s%N)
    (cd "$work" && "$wine" "$1" -x "$2" >/dev/null)
    end=$(date +%s%N)
    rm -f "$work/$(basename "$2").temp"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }'
}

printf '%-28s %10s %10s %8s\n' "input" "ISA-L s" "zlib s" "ratio"
for input in bench-out/photos.tarnel bench-out/stored.tarnel bench-out/prose.tarnel bench-out/hex.tarnel \
    bench-out/literal.tarnel; do
    [ -f "$input" ] || continue
    cp "$input" "$work/in.tarnel"
    ratios=()
    isal_times=()
    zlib_times=()
    for ((r = 0; r <= rounds; r++)); do  # round 0 warms the caches
        i=$(seconds "$isal_exe" in.tarnel)
        z=$(seconds "$zlib_exe" in.tarnel)
        if [ "$r" -gt 0 ]; then
            isal_times+=("$i")
            zlib_times+=("$z")
            ratios+=("$(awk -v i="$i" -v z="$z" 'BEGIN { printf "%.4f", i / z }')")
        fi
    done
    median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
    printf '%-28s %10s %10s %8s\n' "$(basename "$input")" "$(median "${isal_times[@]}")" \
        "$(median "${zlib_times[@]}")" "$(median "${ratios[@]}")"
    rm -f "$work/in.tarnel"
done
