#!/usr/bin/env bash
# Builds the tools and extracts every bundled sample into demo-out/, so the
# messages can be read and the pictures opened; then the same samples again
# in one run of tarnel_extract_all, into demo-out/all/.
set -euo pipefail
cd "$(dirname "$0")/.."
# What the build uses, from Debian's packages, where missing.
bash scripts/setup.sh build
echo "demo: configuring and building the tools in build/default (the first time about 40 s on two idle cores, up to 3 min on busy ones)..."
cmake --preset default >/dev/null
cmake --build --preset default --target tarnel_extract tarnel_extract_all make_tarnel -j"$(nproc)" >/dev/null
tool=$PWD/build/default/tarnel_extract
all=$PWD/build/default/tarnel_extract_all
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
# What is shown is what runs: one list of arguments for both.
all_args=(-v --html -C demo-out/all samples)
echo "=== tarnel_extract_all ${all_args[*]} (the whole folder in one run, from the top folder)"
status=0
(cd .. && "$all" "${all_args[@]}") || status=$?
echo "=== exit status $status"
echo
echo "Extracted into demo-out/:"
ls -lR
echo
echo "The page of the folder tool's run, to open in a browser: $PWD/all/index.html"
