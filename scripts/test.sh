#!/usr/bin/env bash
# Configures, builds and runs the whole test suite: the Release build, then
# the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
# What the build and the tests use, from Debian's packages, where missing.
bash scripts/setup.sh test
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset default
cmake --workflow --preset asan
