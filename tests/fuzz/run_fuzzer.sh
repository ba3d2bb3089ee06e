#!/bin/sh
# Runs a fuzz target for a bounded time on a fresh copy of its seed corpus,
# so that nothing it finds is written into the source tree. Any crash, leak
# or sanitizer report makes libFuzzer, and so this script, exit non-zero;
# the input that caused it is left in WORK_DIR. Prints libFuzzer's closing
# figures, and the end of its log when it failed.
# usage: run_fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS
set -eu
fuzzer=$1 seeds=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/corpus"
log="$work/fuzz.log"
status=0
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
grep -E '^(Done [0-9]+ runs|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log" || true
if [ "$status" -ne 0 ]; then
    echo "$(basename "$fuzzer") failed with status $status; the end of $log:"
    tail -n 60 "$log"
    # libFuzzer's own status for a finding is 77, which ctest would take
    # for a skip: a finding is a failure.
    exit 1
fi
