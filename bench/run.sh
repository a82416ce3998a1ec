#!/usr/bin/env bash
# Builds the Release tool and the benchmark, then measures the tool against
# gzip -dc (and pigz -dc when installed) on 256 MiB generated resources.
#   bash bench/run.sh [SIZE_MIB] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default -DTARNEL_BUILD_BENCH=ON >/dev/null
cmake --build --preset default --target tarnel_extract tarnel_bench -j"$(nproc)" >/dev/null
build/default/bench/tarnel_bench build/default/tarnel_extract bench-out "${1:-256}" "${2:-5}"
