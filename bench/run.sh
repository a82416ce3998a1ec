#!/usr/bin/env bash
# Builds the release tool (wholly static, ISA-L from Debian's source
# package; the default build where that cannot be had) and the benchmark,
# makes the photos once (with ImageMagick, when installed), then measures the
# tool against gzip -dc (and pigz -dc, igzip -dc when installed) on 256 MiB
# generated resources and, per file, on many runs over a 4 KiB one.
#   bash bench/run.sh [SIZE_MIB=256] [ROUNDS=5] [SMALL_ROUNDS=10] [SMALL_RUNS=50]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh tarnel_extract tarnel_bench

# Eight 4000x4000 pictures: plasma, softened, with a little noise, as a
# camera's would be; JPEG quality 85, about 2.3 MB each.
photos=bench-out/photos
if command -v convert >/dev/null && [ "$(ls "$photos"/*.jpg 2>/dev/null | wc -l)" -lt 8 ]; then
    mkdir -p "$photos"
    for seed in 1 2 3 4 5 6 7 8; do
        convert -size 4000x4000 -seed "$seed" plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian \
            -quality 85 "$photos/photo-$seed.jpg"
    done
fi
build/$preset/bench/tarnel_bench "build/$preset/tarnel_extract" bench-out "${1:-256}" "${2:-5}" "${3:-10}" "${4:-50}"
