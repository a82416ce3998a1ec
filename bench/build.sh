# Sourced by the benchmark scripts: builds the targets named in $@ with the
# release preset (wholly static, ISA-L from Debian's source package), or the
# default one where that cannot be had, and sets $preset to the one built.
preset=release
if ! bash scripts/isal-build.sh native >/dev/null; then
    echo "bench: no static ISA-L (scripts/isal-build.sh failed): measuring the default build"
    preset=default
fi
cmake --preset "$preset" -DTARNEL_BUILD_BENCH=ON >/dev/null
cmake --build --preset "$preset" --target "$@" -j"$(nproc)" >/dev/null
