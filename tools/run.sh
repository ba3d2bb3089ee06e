#!/bin/sh
# Builds NetVane and starts it.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake --preset default
cmake --build --preset default --target netvane netvane-bind
exec build/default/netvane "$@"
