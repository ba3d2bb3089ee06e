#!/bin/sh
# Builds NetVane and starts it.
set -eu
cd "$(dirname "$0")/.."
echo "run.sh: installing what NetVane needs from Debian's packages, where any is missing"
tools/install-deps.sh run
echo "run.sh: building NetVane in build/default"
cmake --preset default
cmake --build --preset default --target netvane netvane-bind
echo "run.sh: starting build/default/netvane"
exec build/default/netvane "$@"
