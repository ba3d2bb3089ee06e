#!/bin/sh
# The first steps of a new user, on a fresh Debian 12 machine: a fresh
# minimal Debian 12 tree (tools/debian-tree.sh, used through a throw-away
# layer), with a one-line sources.list, no sudo and no build-essential, and
# a copy of the files git tracks as the clone. There an ordinary user's
# tools/install-deps.sh stops before it installs anything and names the
# command that root has to run; root runs that very line, after which the
# user's command finds nothing missing; then root's tools/package.sh
# installs the rest of what building the package needs and makes the .deb.
# Runs as root.
#
# Stages: the first runs on the host and makes the tree; --in-tree runs on the
# host with the overlay mounted (tools/in-tree.sh), and runs the user's and
# root's commands chrooted in it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)

if [ "${1:-}" != --in-tree ]; then
    tree=$("$root_dir/tools/debian-tree.sh" bookworm)
    exec "$root_dir/tools/in-tree.sh" "$tree" "$root_dir/build/package/fresh" sh "$0" --in-tree
fi

fail() { echo "FAIL: $*"; exit 1; }
log=$TREE_ROOT/../fresh_build.log
# A clean environment, as a login would give; nothing reads a terminal.
as_root() { chroot "$TREE_ROOT" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" </dev/null; }
as_user() {
    chroot --userspec=newcomer:newcomer "$TREE_ROOT" \
        env -i HOME=/home/newcomer PATH=/usr/bin:/bin "$@" </dev/null
}
step() { echo "fresh_build.sh: $(date +%H:%M:%S) $*"; }

# What makes the tree a fresh machine; without it this would prove nothing.
[ -f "$TREE_ROOT/etc/apt/sources.list" ] && [ ! -e "$TREE_ROOT/etc/apt/sources.list.d/debian.sources" ] \
    || fail "the tree's apt sources are not a one-line sources.list"
! as_root sh -c 'command -v sudo' >/dev/null || fail "the tree has sudo"
! as_root dpkg-query -W -f='${Status}' build-essential 2>/dev/null | grep -q 'ok installed' \
    || fail "the tree has build-essential"

mkdir "$TREE_ROOT/src"
(cd "$root_dir" && git ls-files -z | xargs -0 cp --parents -t "$TREE_ROOT/src")
# A clone's index, for the git ls-files of package.sh.
git -C "$TREE_ROOT/src" init -q
git -C "$TREE_ROOT/src" add -A
as_root useradd --create-home --shell /bin/sh newcomer

step "an ordinary user without sudo: tools/install-deps.sh run"
status=$(md5sum <"$TREE_ROOT/var/lib/dpkg/status")
said=$(as_user sh -c 'cd /src && tools/install-deps.sh run' 2>&1) \
    && fail "install-deps.sh succeeded for an ordinary user without sudo: $said"
[ "$(md5sum <"$TREE_ROOT/var/lib/dpkg/status")" = "$status" ] \
    || fail "install-deps.sh changed the installed packages before it failed"
command=$(echo "$said" | sed -n 's/^ *\(apt-get update && apt-get install .*\)/\1/p')
[ -n "$command" ] || fail "install-deps.sh did not name what to run as root: $said"

step "root: $command"
as_root sh -c "$command" >"$log" 2>&1 || fail "$command: $(tail -n 20 "$log")"
said=$(as_user sh -c 'cd /src && tools/install-deps.sh run' 2>&1) \
    || fail "after root ran \"$command\", install-deps.sh still fails: $said"

# The scripts that make Debian trees ask apt for the mirror, which the
# one-line sources.list names.
listed=$(awk '$1 == "deb" { print $2; exit }' "$TREE_ROOT/etc/apt/sources.list")
found=$(as_user sh -c 'cd /src && tools/mirror.sh archive' 2>&1) || fail "tools/mirror.sh archive: $found"
[ "$found" = "${listed%/}" ] || fail "tools/mirror.sh found $found, sources.list names $listed"

step "root: tools/package.sh"
as_root sh -c 'cd /src && tools/package.sh' >>"$log" 2>&1 || fail "tools/package.sh: $(tail -n 40 "$log")"
version=$(dpkg-parsechangelog -l "$root_dir/debian/changelog" -S Version)
deb=$TREE_ROOT/src/build/package/netvane_${version}_$(as_root dpkg --print-architecture).deb
[ -f "$deb" ] || fail "tools/package.sh made no $deb: $(tail -n 20 "$log")"
[ "$(dpkg-deb -f "$deb" Package)" = netvane ] || fail "$deb is no netvane package"
dpkg-deb -c "$deb" | grep ' \./usr/bin/netvane$' >/dev/null || fail "$deb holds no /usr/bin/netvane"
step "ok: on a fresh Debian 12 tree without sudo, the user was told what root has to run, and root built $(basename "$deb")"
