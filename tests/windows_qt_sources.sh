#!/bin/sh
# tools/windows-qt.sh finds the qt6-base source on a fresh Debian 12, whose
# apt has a one-line sources.list and no debian.sources, with a cache folder
# whose path has a space: its private deb-src list, apt-get update with it
# and the location of the host Qt's source, in a throw-away copy of the tree
# that tools/debian-tree.sh makes. Only package lists are downloaded. The
# tree's own apt state must stay as it was. Runs as root.
#
#   tests/windows_qt_sources.sh
#
# Stages: the first runs on the host and makes the tree; --in-tree runs on the
# host with the overlay mounted (tools/in-tree.sh), and runs windows-qt.sh
# chrooted in it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --in-tree ]; then
    tree=$("$root/tools/debian-tree.sh" bookworm)
    exec "$root/tools/in-tree.sh" "$tree" "$root/build/windows-qt-sources" sh "$0" --in-tree
fi

fail() { echo "FAIL: $*"; exit 1; }
apt_dir=$TREE_ROOT/etc/apt
if [ -e "$apt_dir/sources.list.d/debian.sources" ] || ! grep -q '^deb ' "$apt_dir/sources.list"; then
    fail "the tree's apt is not set up with a one-line sources.list alone"
fi

mkdir -p "$TREE_ROOT/netvane/tools"
cp "$root/tools/windows-qt.sh" "$root/tools/mirror.sh" "$TREE_ROOT/netvane/tools/"
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
lists_before=$(ls "$TREE_ROOT/var/lib/apt/lists")
out=$TREE_ROOT/../sources.out
err=$TREE_ROOT/../sources.err
chroot "$TREE_ROOT" env NETVANE_CACHE="/tmp/netvane cache" \
    sh /netvane/tools/windows-qt.sh sources "$version" >"$out" 2>"$err" \
    || fail "windows-qt.sh sources failed: $(cat "$err")"

# apt warns, and downloads unsandboxed, when its sandbox user cannot write
# the private folders.
! grep -q '^[WE]:' "$err" || fail "apt complained: $(cat "$err")"
for file in "qt6-base_$version.dsc" "qt6-base_${version%-*}.orig.tar.xz"; do
    grep -q "^'[^']*' $file " "$out" || fail "no $file among the source's files: $(cat "$out")"
done
[ "$(ls "$TREE_ROOT/var/lib/apt/lists")" = "$lists_before" ] \
    || fail "the tree's own package lists changed"
[ -z "$(ls -A "$TREE_ROOT/tmp/netvane cache")" ] || fail "windows-qt.sh left files in its cache"
echo "ok: windows-qt.sh finds qt6-base $version from a one-line sources.list, through a cache path with a space"
