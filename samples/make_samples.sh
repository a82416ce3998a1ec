#!/usr/bin/env bash
# Regenerates the bundled samples from the content in samples/content.
#
# The pictures were drawn with ImageMagick by samples/draw_pictures.sh and
# are committed, so the samples need nothing but the project's own tool:
#   bash samples/make_samples.sh build/default/make_tarnel
set -euo pipefail
make_tarnel=${1:-build/default/make_tarnel}
here=$(cd "$(dirname "$0")" && pwd)
c=$here/content

"$make_tarnel" jpeg "$here/garden_bench.tarnel" --id 002a07 --age Garden --image 'Bench at dusk' --data "$c/bench.jpg"
"$make_tarnel" jpeg "$here/dock_map.tarnel" --id 1f0000 --age 'Dock: North/South' --image 'Which way?' --data "$c/dock.jpg"
"$make_tarnel" jpeg "$here/no_age.tarnel" --id 000001 --image 'Untitled' --data "$c/untitled.jpg"
"$make_tarnel" text "$here/welcome_note.tarnel" --id 05001c --short "$c/welcome_short.txt" --long "$c/welcome_long.txt"
