#!/usr/bin/env bash
# Draws the bundled samples' pictures with ImageMagick (Debian's imagemagick
# package): three different scenes, so that whoever opens the demo's
# outputs sees that each resource gave its own picture. The pictures are
# committed; run this only to draw them again, then samples/make_samples.sh.
set -euo pipefail
c=$(cd "$(dirname "$0")" && pwd)/content

# A bench in a garden at dusk.
convert -size 320x200 gradient:'#1d2b53'-'#ff8c42' \
    -fill '#fff1c1' -draw 'circle 240,60 240,30' \
    -fill '#2e4a2e' -draw 'rectangle 0,150 320,200' \
    -fill '#5a3b1e' -draw 'rectangle 90,120 230,130' \
    -draw 'rectangle 100,130 108,155' -draw 'rectangle 212,130 220,155' \
    -quality 85 -strip "$c/bench.jpg"

# A map of a dock: sea, a quay, piers, and an arrow to the north.
convert -size 320x200 xc:'#3a7ca5' \
    -fill '#d9c39a' -draw 'rectangle 0,0 70,200' \
    -fill '#8c6a43' -draw 'rectangle 70,30 250,45' -draw 'rectangle 70,95 210,110' \
    -draw 'rectangle 70,160 280,175' \
    -fill '#ffffff' -stroke '#ffffff' -strokewidth 4 -draw 'line 290,150 290,60' \
    -strokewidth 1 -draw 'polygon 278,70 290,40 302,70' \
    -quality 85 -strip "$c/dock.jpg"

# An untitled study: a red circle, a yellow square and a black bar on white.
convert -size 320x200 xc:'#f4f1ea' \
    -fill '#c0392b' -draw 'circle 90,100 90,40' \
    -fill '#f1c40f' -draw 'rectangle 170,50 270,150' \
    -fill '#111111' -draw 'rectangle 30,175 290,185' \
    -quality 85 -strip "$c/untitled.jpg"
