#!/bin/sh
# Builds NetVane's benchmark and runs it inside the network lab, which needs
# root for its namespaces; it times netvane-serve beside the window. Arguments
# go to the benchmark:
#   tools/bench.sh [REQUESTS [DISCOVERS [STARTS [TFTP_MB [TFTP_ROUNDS]]]]]
#   (defaults 5000 200 20 32 7)
# Debian's TFTP servers that it compares NetVane's with are unpacked into a
# cache outside the clone (tools/tftp-servers.sh), not installed.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh bench
cmake --preset default
cmake --build --preset default --target netvane_bench dhcp_floor startup_netvane startup_bare \
    startup_bare_text tftp_netvane netvane-serve
if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
exec $sudo sh bench/lab_with_tftp_servers.sh build/default/bench/netvane_bench "$@"
