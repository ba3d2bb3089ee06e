#!/bin/sh
# Builds NetVane twice, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against both builds; then
# builds the fuzz targets with clang and runs each for a minute.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh test
for preset in default asan fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
