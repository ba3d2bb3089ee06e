#!/bin/sh
# Runs a test program as an ordinary user (nobody), from a copy with
# netvane-bind beside it, where the window finds it in a build tree. Only
# the helper's copy carries the given file capabilities, as the package
# installs it; the program carries none. Runs inside the lab, as root.
# usage: unprivileged.sh PROGRAM HELPER CAPABILITIES|none [ARG...]
set -eu
program=$1 helper=$2 capabilities=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$program" "$helper" "$dir/"
copy="$dir/$(basename "$program")"
given=0
if [ "$capabilities" != none ]; then
    given=1
    command -v setcap >/dev/null || { echo "FAIL: setcap not found; install libcap2-bin"; exit 1; }
    setcap "$capabilities=+ep" "$dir/$(basename "$helper")"
fi
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$dir" NETVANE_GIVEN_CAPABILITY=$given "$copy" "$@"
