#!/bin/sh
# The Debian package as a user meets it, in a fresh minimal Debian 12 tree
# (tools/debian-tree.sh, used through a throw-away layer): apt-get installs
# it with what it depends on, and nothing it merely recommends, so that a
# missing dependency shows; the installed /usr/bin/netvane then serves a
# real udhcpc in the network lab as an ordinary user
# (tests/lab/installed_program.sh); an upgrade keeps the capability; an
# install on which setcap fails still succeeds and says what to do; and
# apt-get purge leaves no file of the package behind. Runs as root.
# usage: installed.sh netvane_VERSION_ARCH.deb
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)

if [ "${2:-}" != --in-tree ]; then
    tree=$("$root_dir/tools/debian-tree.sh" bookworm)
    exec "$root_dir/tools/in-tree.sh" "$tree" "$root_dir/build/package/tree" sh "$0" "$deb" --in-tree
fi

fail() { echo "FAIL: $*"; exit 1; }
in_tree() { chroot "$TREE_ROOT" "$@"; }
log=$TREE_ROOT/../install.log
apt_get() {
    DEBIAN_FRONTEND=noninteractive in_tree apt-get -y -q --no-install-recommends "$@" >>"$log" 2>&1 \
        || fail "apt-get $*: $(tail -n 20 "$log")"
}
capability() { getcap "$TREE_ROOT/usr/bin/netvane" | sed 's/.* //'; }

# Install.
cp "$deb" "$TREE_ROOT/tmp/"
apt_get update
apt_get install "/tmp/$(basename "$deb")"
[ "$(capability)" = cap_net_bind_service=ep ] \
    || fail "the installed /usr/bin/netvane has capabilities \"$(capability)\""
[ -n "$(in_tree fc-list :lang=zh family)" ] || fail "no font with the Chinese texts came with the package"

# An ordinary user, with no rights but what the package gave the binary.
in_tree useradd --create-home --shell /bin/sh bench
sh "$root_dir/tests/lab/netlab.sh" sh "$root_dir/tests/lab/installed_program.sh" bench

# An upgrade writes a new binary: its postinst gives it the capability again.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$TREE_ROOT/../next"
sed -i "s/^Version: .*/Version: $version+1/" "$TREE_ROOT/../next/DEBIAN/control"
dpkg-deb -b "$TREE_ROOT/../next" "$TREE_ROOT/tmp/next.deb" >/dev/null
apt_get install /tmp/next.deb
[ "$(in_tree dpkg-query -W -f='${Version}' netvane)" = "$version+1" ] || fail "the upgrade was not installed"
[ "$(capability)" = cap_net_bind_service=ep ] || fail "after the upgrade /usr/bin/netvane has \"$(capability)\""

# A file system that cannot hold the capability: setcap fails, the install
# goes on and says how to run the tool.
mkdir -p "$TREE_ROOT/tmp/failing"
printf '#!/bin/sh\necho "Failed to set capabilities on file" >&2\nexit 1\n' >"$TREE_ROOT/tmp/failing/setcap"
chmod +x "$TREE_ROOT/tmp/failing/setcap"
in_tree dpkg --unpack /tmp/next.deb >>"$log" 2>&1 || fail "dpkg --unpack failed: $(tail -n 20 "$log")"
said=$(in_tree env PATH=/tmp/failing:/usr/sbin:/usr/bin:/sbin:/bin dpkg --configure netvane 2>&1) \
    || fail "the install fails when setcap does: $said"
echo "$said" | grep -q 'sudo netvane' || fail "the install did not say how to run the tool: $said"
[ "$(in_tree dpkg-query -W -f='${db:Status-Abbrev}' netvane)" = "ii " ] || fail "netvane is not installed"

# Purge: no file of the package stays. Directories that other packages own
# may, and dpkg keeps those.
in_tree dpkg-query -L netvane >"$TREE_ROOT/../files"
rm -f "$TREE_ROOT/tmp/"*.deb
apt_get purge netvane
while read -r path; do
    [ "$path" != /. ] && [ -e "$TREE_ROOT$path" ] || continue
    [ -d "$TREE_ROOT$path" ] && in_tree dpkg-query -S "$path" >/dev/null 2>&1 && continue
    fail "$path is left after the purge"
done <"$TREE_ROOT/../files"
left=$(find "$TREE_ROOT" -xdev -name '*netvane*' ! -path "$TREE_ROOT/home/*")
[ -z "$left" ] || fail "the purge left: $left"
echo "ok: installed, used as an ordinary user, upgraded and purged in a fresh Debian 12 tree"
