#!/bin/sh
# Makes a minimal Debian tree with debootstrap, from the mirror that apt is
# set up with here, keeps it in a cache folder outside the clone and prints
# its path. Runs as root.
#
#   tools/debian-tree.sh SUITE [PACKAGE...]
#
# The PACKAGEs are installed into it (without recommends). The folder's name
# carries a key made of the suite, the mirror, the packages and debootstrap's
# version. A tree is reused only if it is complete, is SUITE's, has every
# package installed and nothing half-configured, and is less than a week old
# (the suite moves on); otherwise it is made again, in place of the suite's
# older tree. Users of the tree never write into it: tools/in-tree.sh runs
# them on a copy-on-write layer above it.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 SUITE [PACKAGE...]" >&2; exit 2; }
suite=$1
shift
packages="$*"

# The main archive that apt is set up with here.
mirror=$("$(dirname "$0")/mirror.sh" archive)
debootstrap_version=$(dpkg-query -W -f='${Version}' debootstrap)
key=$(printf '%s\n' "$suite" "$mirror" "$packages" "$debootstrap_version" | sha256sum | cut -c1-12)
cache=${NETVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/netvane}
tree=$cache/debian-$suite-$key

usable() {
    [ -f "$tree/.complete" ] || return 1
    [ -n "$(find "$tree/.complete" -mtime -7)" ] || return 1
    grep -qx "VERSION_CODENAME=$suite" "$tree/etc/os-release" || return 1
    [ -z "$(chroot "$tree" dpkg --audit 2>&1)" ] || return 1
    for package in $packages; do
        chroot "$tree" dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null \
            | grep -qx 'install ok installed' || return 1
    done
}

if usable; then
    echo "$tree"
    exit 0
fi
mkdir -p "$cache"
exec 9>"$cache/.lock-debian-$suite"
flock 9
if usable; then  # made by another run while this one waited
    echo "$tree"
    exit 0
fi

echo "debian-tree.sh: making a $suite tree in $tree" >&2
# One tree a suite: the one made before (other packages, an older mirror
# state) goes.
rm -rf "$cache/debian-$suite-"*
work=$tree.work
rm -rf "$work"
# Nothing here touches a terminal: when its standard input is one, apt sets
# it up to feed dpkg's, and a background job (tools/test.sh's) that does so
# is stopped for good.
debootstrap --variant=minbase "$suite" "$work" "$mirror" </dev/null >"$work.log" 2>&1 \
    || { tail -n 20 "$work.log" >&2; exit 1; }
if [ -n "$packages" ]; then
    cp /etc/resolv.conf "$work/etc/resolv.conf"
    # /proc for the packages' scripts, in a mount namespace that ends with them.
    # shellcheck disable=SC2086
    unshare --mount --propagation private sh -c '
        tree=$1
        shift
        mount -t proc proc "$tree/proc"
        export DEBIAN_FRONTEND=noninteractive
        chroot "$tree" apt-get update -qq
        chroot "$tree" apt-get install -y -qq --no-install-recommends "$@"
        chroot "$tree" apt-get clean
    ' sh "$work" $packages </dev/null >>"$work.log" 2>&1 || { tail -n 20 "$work.log" >&2; exit 1; }
fi
rm -f "$work.log"
mv "$work" "$tree"
touch "$tree/.complete"
echo "$tree"
