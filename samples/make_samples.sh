#!/usr/bin/env bash
# Regenerates the bundled samples from the content in samples/content.
#
# The picture was drawn once, at development time, with ImageMagick 6.9:
#   convert -size 320x200 gradient:'#1d2b53'-'#ff8c42' \
#     -fill '#fff1c1' -draw 'circle 240,60 240,30' \
#     -fill '#2e4a2e' -draw 'rectangle 0,150 320,200' \
#     -fill '#5a3b1e' -draw 'rectangle 90,120 230,130' \
#     -draw 'rectangle 100,130 108,155' -draw 'rectangle 212,130 220,155' \
#     -quality 85 -strip samples/content/bench.jpg
# and is committed, so the samples need nothing but the project's own tool:
#   bash samples/make_samples.sh build/default/make_tarnel
set -euo pipefail
make_tarnel=${1:-build/default/make_tarnel}
here=$(cd "$(dirname "$0")" && pwd)
c=$here/content

"$make_tarnel" jpeg "$here/garden_bench.tarnel" --id 002a07 --age Garden --image 'Bench at dusk' --data "$c/bench.jpg"
"$make_tarnel" jpeg "$here/dock_map.tarnel" --id 1f0000 --age 'Dock: North/South' --image 'Which way?' --data "$c/bench.jpg"
"$make_tarnel" jpeg "$here/no_age.tarnel" --id 000001 --image 'Untitled' --data "$c/bench.jpg"
"$make_tarnel" text "$here/welcome_note.tarnel" --id 05001c --short "$c/welcome_short.txt" --long "$c/welcome_long.txt"
