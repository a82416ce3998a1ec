#!/usr/bin/env bash
# Builds the tool and extracts every bundled sample into demo-out/, so the
# messages can be read and the picture opened.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "demo: configuring and building tarnel_extract in build/default (a minute or so the first time)..."
cmake --preset default >/dev/null
cmake --build --preset default --target tarnel_extract -j"$(nproc)" >/dev/null
tool=$PWD/build/default/tarnel_extract
echo "demo: built $tool; extracting each sample of samples/ into demo-out/"

rm -rf demo-out
mkdir demo-out
cp samples/*.tarnel demo-out/
cd demo-out
for sample in *.tarnel; do
    echo "=== tarnel_extract -e $sample"
    status=0
    "$tool" -e "$sample" || status=$?
    echo "=== exit status $status"
done
rm -f ./*.tarnel
echo
echo "Extracted into demo-out/:"
ls -l
