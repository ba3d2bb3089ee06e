#!/bin/bash
# Builds NetVane twice, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against both builds; then
# builds the fuzz targets with clang and runs each for a minute. Beside
# them, at low priority, it builds the Windows program, its zip and its
# tests (tools/windows.sh; Qt for Windows too, the first time), and makes
# the Debian 12 tree the package is installed into and the Debian 13 build
# with Qt 6.8 (tools/qt68.sh). Once the Linux part has passed, it runs the
# Windows tests under Wine, builds and tests the Debian package
# (tools/package.sh) and runs the Qt 6.8 build's tests.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh test

mkdir -p build
# Each part that runs beside the Linux builds is a job of its own (bash's
# set -m, which needs no terminal), so that it can be stopped as a group. A
# session of its own (setsid) would not do: the scheduler gives each session
# an equal share, whatever its niceness.
beside_jobs=()
beside() {
    local log=$1
    shift
    set -m
    nice -n 19 "$@" >"$log" 2>&1 &
    set +m
    beside_jobs+=("$!:$log")
}
# If the Linux part fails, the parts beside it are stopped with it.
stop_beside() {
    for job in "${beside_jobs[@]}"; do kill -TERM -- "-${job%%:*}" 2>/dev/null || true; done
}
trap stop_beside EXIT
beside build/windows-build.log tools/windows.sh
# The Debian trees are made, mounted and entered as root, like the lab; without
# root those parts are skipped, but not under CI.
debian=
if [ "$(id -u)" -eq 0 ]; then
    debian=1
    beside build/debian-build.log sh -c 'tools/debian-tree.sh bookworm >/dev/null && tools/qt68.sh build'
elif [ "${CI:-}" = true ]; then
    echo "FAIL: the Debian package's tests and the Qt 6.8 build need root, and CI must run them"
    exit 1
fi

for preset in default asan fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

status=0
for job in "${beside_jobs[@]}"; do
    job_status=0
    wait "${job%%:*}" || job_status=$?
    echo "--- ${job#*:} ---"
    cat "${job#*:}"
    [ "$job_status" -eq 0 ] || status=$job_status
done
trap - EXIT
[ "$status" -eq 0 ] || exit "$status"
# The tests of those parts run at normal priority, one after the other: a
# program in the lab that gets no CPU for minutes is no test of the program.
tools/windows.sh test
if [ -n "$debian" ]; then
    tools/package.sh test
    tools/qt68.sh test
else
    echo "SKIP: the Debian package's tests and the Qt 6.8 build need root"
fi
