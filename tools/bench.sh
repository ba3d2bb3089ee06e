#!/bin/sh
# Builds NetVane's benchmark and runs it inside the network lab, which needs
# root for its namespaces. Arguments go to the benchmark:
#   tools/bench.sh [REQUESTS [DISCOVERS [STARTS]]]   (defaults 5000 200 20)
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh bench
cmake --preset default
cmake --build --preset default --target netvane_bench dhcp_floor startup_netvane startup_bare \
    startup_bare_text
if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
exec $sudo tests/lab/netlab.sh build/default/bench/netvane_bench "$@"
