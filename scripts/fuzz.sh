#!/usr/bin/env bash
# Builds the libFuzzer target with clang and runs it for a bounded time
# (FUZZ_SECONDS, default 60) from the seed corpus. A crash is saved in
# build/fuzz/findings/; copy it into fuzz/regressions/ once fixed, and the
# test suite replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
corpus=$PWD/build/fuzz/corpus
findings=$PWD/build/fuzz/findings
mkdir -p "$corpus" "$findings"
build/fuzz/fuzz/make_corpus "$corpus"
log=$PWD/build/fuzz/fuzz.log
if ! ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_extract -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=131072 -artifact_prefix="$findings/" "$corpus" "$PWD/fuzz/regressions" \
    >"$log" 2>&1; then
    tail -60 "$log"
    echo "fuzzing found a fault; the input is in $findings/"
    exit 1
fi
grep -E '^Done [0-9]+ runs' "$log" || true
echo "fuzzing ran ${seconds}s with no finding"
