#!/bin/sh
# Runs a test program as an ordinary user (nobody), from a copy that carries
# the given file capabilities, as an operator would install the program.
# Runs inside the lab, as root.
# usage: unprivileged.sh PROGRAM CAPABILITIES|none [ARG...]
set -eu
program=$1 capabilities=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$program" "$dir/"
copy="$dir/$(basename "$program")"
given=0
if [ "$capabilities" != none ]; then
    given=1
    command -v setcap >/dev/null || { echo "FAIL: setcap not found; install libcap2-bin"; exit 1; }
    setcap "$capabilities=+ep" "$copy"
fi
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$dir" NETVANE_GIVEN_CAPABILITY=$given "$copy" "$@"
