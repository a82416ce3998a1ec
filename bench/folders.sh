#!/usr/bin/env bash
# Builds the release executables and the folder benchmark, then measures
# tarnel_extract_all against the loops of the README (bench/README.md,
# "Whole folders").
#   bash bench/folders.sh [FILES=10000] [ROUNDS=3] [LARGE_MIB=256] [MEMORY_FILES=100000]
# BEFORE=path/to/an/older/tarnel_extract_all measures it beside, in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh tarnel_extract tarnel_extract_all folder_bench floor_extract floor_recheck
# The floor of one large input inflates with ISA-L: a build without it has none.
cmake --build --preset "$preset" --target floor_inflate >/dev/null 2>&1 ||
    echo "bench: no floor_inflate (this build has no ISA-L)"
build/$preset/bench/folder_bench "build/$preset/tarnel_extract_all" "build/$preset/tarnel_extract" \
    "build/$preset/bench/floor_extract" bench-out/folders \
    "${1:-10000}" "${2:-3}" "${3:-256}" "${4:-100000}"
