#!/bin/bash
# Builds NetVane twice, plainly and under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against both builds; then
# builds the fuzz targets with clang and runs each for a minute. Beside
# them, at low priority, it builds the Windows program, its zip and its
# tests (tools/windows.sh; Qt for Windows too, the first time), and makes
# the Debian 12 tree the package is installed into and the Debian 13 build
# with Qt 6.8 (tools/qt68.sh). Once the Linux part has passed, it runs the
# Windows tests under Wine, builds and tests the Debian package
# (tools/package.sh) and runs the Qt 6.8 build's tests. It prints a line with
# the time as each of these parts starts and ends, and every minute one that
# names the parts still running, with their logs; last, one line that names
# every part and whether it passed, with the whole run's time. It exits
# non-zero if any part failed.
set -eu
cd "$(dirname "$0")/.."
mkdir -p build
echo "test.sh: builds NetVane for Linux (three ways) and for Windows, and runs every test; in a"
echo "test.sh: fresh Debian 12 tree that takes about 8 GB of disk, the caches outside the clone among it"
if [ "$(id -u)" -ne 0 ] && [ "${CI:-}" != true ]; then
    echo "test.sh: not root: the network lab's tests are skipped, and so are the Debian package's"
    echo "test.sh: and the Qt 6.8 build's; run it as root for every test"
fi

# Each running part has a file in $progress: when it started, what it is, its
# log. The heartbeat names those that have run for a minute or more.
progress=build/progress
rm -rf "$progress"
mkdir -p "$progress"
run_started=$(date +%s)
clock() { date +%H:%M:%S; }
took() { local seconds=$(($(date +%s) - $1)); printf '%dm%02ds' $((seconds / 60)) $((seconds % 60)); }
part_started() {  # ID LABEL [LOG]
    printf '%s\n%s\n%s\n' "$(date +%s)" "$2" "${3:-}" >"$progress/$1"
    echo "[$(clock)] start: $2${3:+ (log: $3)}"
}
# Sets started, label and log from a part's file.
read_part() { { read -r started && read -r label && read -r log; } <"$1" 2>/dev/null; }
part_ended() {  # ID STATUS
    local started label log
    read_part "$progress/$1"
    rm -f "$progress/$1"
    if [ "$2" -eq 0 ]; then echo passed; else echo FAILED; fi >"$progress/$1.result"
    if [ "$2" -eq 0 ]; then
        echo "[$(clock)] done: $label, in $(took "$started")"
    else
        echo "[$(clock)] FAILED with status $2: $label, after $(took "$started")${log:+ (log: $log)}"
    fi
}
# A part in the foreground, its output on the terminal.
part() {  # ID LABEL LOG COMMAND...
    local id=$1 status=0
    part_started "$1" "$2" "$3"
    shift 3
    "$@" || status=$?
    part_ended "$id" "$status"
    return "$status"
}
heartbeat() {
    local file started label log running
    while sleep 60; do
        kill -0 $$ 2>/dev/null || exit 0  # test.sh itself is gone
        running=
        for file in "$progress"/*; do
            read_part "$file" || continue
            [ $(($(date +%s) - started)) -ge 60 ] || continue
            running="$running; $label for $(took "$started")${log:+ (log: $log)}"
        done
        [ -z "$running" ] || echo "[$(clock)] still running: ${running#; }"
    done
}

# The heartbeat, and each part that runs beside the Linux builds, are jobs of
# their own (bash's set -m, which needs no terminal), so that each can be
# stopped as a group. A session of its own (setsid) would not do: the
# scheduler gives each session an equal share, whatever its niceness.
set -m
heartbeat &
set +m
heartbeat_job=$!
beside_jobs=()
# A part beside the Linux builds, at low priority, its output in LOG. Its
# input is /dev/null: a background job that touches the terminal (apt does,
# when its standard input is one) is stopped for good.
beside() {  # ID LABEL LOG COMMAND...
    local id=$1 log=$3
    part_started "$1" "$2" "$3"
    shift 3
    set -m
    {
        status=0
        nice -n 19 "$@" </dev/null >"$log" 2>&1 || status=$?
        part_ended "$id" "$status"
        exit "$status"
    } &
    set +m
    beside_jobs+=("$!:$log")
}
# Every part, in the order they start, by id and by the name the last line
# gives it; one that did not end has not run, or was stopped with the run.
parts="install-deps:packages windows-build:Windows-build debian-build:Debian-trees
    build-default:default-build test-default:default-tests build-asan:asan-build
    test-asan:asan-tests build-fuzz:fuzz-build test-fuzz:fuzz-tests windows-test:Windows-tests
    windows-qt-sources:Windows-Qt-sources package-test:package-tests qt68-test:Qt-6.8-tests"
summary() {
    local entry id name result line= failed=0
    for entry in $parts; do
        id=${entry%%:*}
        name=$(echo "${entry#*:}" | tr - ' ')
        if [ -f "$progress/$id.result" ]; then
            result=$(cat "$progress/$id.result")
        elif [ -f "$progress/$id" ]; then
            result=stopped
        elif [ -f "$progress/$id.skipped" ]; then
            result=skipped
        else
            result="not run"
        fi
        [ "$result" = passed ] || [ "$result" = skipped ] || failed=1
        line="$line, $name $result"
    done
    [ "$(id -u)" -eq 0 ] || line="$line (not root: the lab's tests skipped)"
    if [ "$failed" -eq 0 ]; then
        echo "[$(clock)] PASSED in $(took "$run_started"): ${line#, }"
    else
        echo "[$(clock)] FAILED after $(took "$run_started"): ${line#, }"
    fi
    return "$failed"
}
# If the Linux part fails, the parts beside it are stopped with it; the
# heartbeat ends with test.sh, however it ends.
stop_jobs() {
    for job in "${beside_jobs[@]}" "$heartbeat_job:"; do kill -TERM -- "-${job%%:*}" 2>/dev/null || true; done
}
finish() {
    local status=$?
    stop_jobs
    summary || status=1
    exit "$status"
}
trap finish EXIT

part install-deps "the packages the tests need" "" tools/install-deps.sh test
beside windows-build "the Windows build" build/windows-build.log tools/windows.sh
# The Debian trees are made, mounted and entered as root, like the lab; without
# root those parts are skipped, but not under CI.
debian=
if [ "$(id -u)" -eq 0 ]; then
    debian=1
    beside debian-build "the Debian trees and the Qt 6.8 build" \
        build/debian-build.log sh -c 'tools/debian-tree.sh bookworm >/dev/null && tools/qt68.sh build'
elif [ "${CI:-}" = true ]; then
    echo "FAIL: the Debian package's tests and the Qt 6.8 build need root, and CI must run them"
    exit 1
else
    for id in debian-build windows-qt-sources package-test qt68-test; do : >"$progress/$id.skipped"; done
fi

build_preset() { cmake --preset "$1" && cmake --build --preset "$1"; }
for preset in default asan fuzz; do
    part "build-$preset" "the $preset build" "" build_preset "$preset"
    # ctest writes its log only at the end; each fuzz target writes its own as it goes.
    log=
    [ "$preset" != fuzz ] || log="build/fuzz/tests/fuzz/*.run/fuzz.log"
    part "test-$preset" "the $preset tests" "$log" ctest --preset "$preset"
done

status=0
for job in "${beside_jobs[@]}"; do
    job_status=0
    wait "${job%%:*}" || job_status=$?
    echo "--- ${job#*:} ---"
    cat "${job#*:}"
    [ "$job_status" -eq 0 ] || status=$job_status
done
# Waited for: their numbers may now be another process's.
beside_jobs=()
[ "$status" -eq 0 ] || exit "$status"
# The tests of those parts run at normal priority, one after the other: a
# program in the lab that gets no CPU for minutes is no test of the program.
part windows-test "the Windows tests" "" tools/windows.sh test
if [ -n "$debian" ]; then
    part windows-qt-sources "the Windows Qt's source list in a fresh Debian 12 tree" "" \
        tests/windows_qt_sources.sh
    part package-test "the Debian package's build and tests" "" tools/package.sh test
    part qt68-test "the Qt 6.8 build's tests" "" tools/qt68.sh test
else
    echo "SKIP: the Debian package's tests and the Qt 6.8 build need root"
fi
