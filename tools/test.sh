#!/bin/bash
# Builds NetVane twice, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against both builds; then
# builds the fuzz targets with clang and runs each for a minute. Beside
# them, at low priority, it builds the Windows program, its zip and its
# tests (tools/windows.sh; Qt for Windows too, the first time); once the
# Linux part has passed, it runs the Windows tests under Wine.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh test

mkdir -p build
windows_log=build/windows-build.log
# As a job of its own (bash's set -m, which needs no terminal) it can be
# stopped as a group. A session of its own (setsid) would not do: the
# scheduler gives each session an equal share, whatever its niceness.
set -m
nice -n 19 tools/windows.sh >"$windows_log" 2>&1 &
windows=$!
set +m
# If the Linux part fails, the Windows build is stopped with it.
trap 'kill -TERM -- "-$windows" 2>/dev/null || true' EXIT

for preset in default asan fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

status=0
wait "$windows" || status=$?
trap - EXIT
echo "--- Windows build (tools/windows.sh) ---"
cat "$windows_log"
[ "$status" -eq 0 ] || exit "$status"
# The Windows tests run at normal priority, on their own: a program under
# Wine that gets no CPU for minutes is no test of the program.
tools/windows.sh test
