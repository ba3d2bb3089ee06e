#!/bin/sh
# Runs a test program as an ordinary user (nobody), from a copy with a bind
# helper beside it, named netvane-bind, where the window finds it in a build
# tree. Only the helper's copy carries the given file capabilities, as the
# package installs it; the program carries none. The program learns from
# NETVANE_GIVEN_CAPABILITY whether the helper has them, and from
# NETVANE_HELPER which helper it is; the file fake-mode beside them is the
# user's to write (tests/lab/fakebind.c reads it). With NETVANE_HELPER_GROUP
# set, the helper is left to that group (root:GROUP 0750), as the package
# leaves it by default, and the user is not in it. Runs inside the lab, as
# root.
# usage: [NETVANE_HELPER_GROUP=GROUP] unprivileged.sh PROGRAM HELPER CAPABILITIES|none [ARG...]
set -eu
program=$1 helper=$2 capabilities=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$program" "$dir/"
cp "$helper" "$dir/netvane-bind"
install -o 65534 -m 644 /dev/null "$dir/fake-mode"
copy="$dir/$(basename "$program")"
group=${NETVANE_HELPER_GROUP:-}
if [ -n "$group" ]; then
    # Before setcap: a chown clears a file capability.
    chgrp "$group" "$dir/netvane-bind"
    chmod 0750 "$dir/netvane-bind"
fi
given=0
if [ "$capabilities" != none ]; then
    given=1
    command -v setcap >/dev/null || { echo "FAIL: setcap not found; install libcap2-bin"; exit 1; }
    setcap "$capabilities=+ep" "$dir/netvane-bind"
fi
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$dir" NETVANE_GIVEN_CAPABILITY=$given NETVANE_HELPER="$(basename "$helper")" \
    NETVANE_HELPER_GROUP="$group" \
    "$copy" "$@"
