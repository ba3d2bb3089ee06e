#!/bin/sh
# Runs COMMAND with a Debian tree made by debian-tree.sh mounted as a
# throw-away copy: an overlay whose lower layer is the cached tree (never
# written) and whose upper layer is LAYER, emptied first unless --keep asks
# to go on with what an earlier run left there. COMMAND runs on this
# machine, in a mount namespace of its own that ends with it, and finds the
# copy's root in TREE_ROOT (chroot "$TREE_ROOT" ... runs inside it); the
# copy has /proc, /dev and this machine's resolv.conf. Runs as root.
#
#   tools/in-tree.sh [--keep] TREE LAYER COMMAND [ARG...]
set -eu
keep=
if [ "${1:-}" = --keep ]; then
    keep=1
    shift
fi
[ $# -ge 3 ] || { echo "usage: $0 [--keep] TREE LAYER COMMAND [ARG...]" >&2; exit 2; }
tree=$1 layer=$2
shift 2
[ -n "$keep" ] || rm -rf "$layer"
mkdir -p "$layer/upper" "$layer/work" "$layer/root"
TREE_ROOT=$(cd "$layer/root" && pwd)
export TREE_ROOT
exec unshare --mount --propagation private sh -c '
    set -e
    tree=$1 layer=$2
    shift 2
    mount -t overlay overlay \
        -o "lowerdir=$tree,upperdir=$layer/upper,workdir=$layer/work" "$TREE_ROOT"
    mount -t proc proc "$TREE_ROOT/proc"
    mount --rbind /dev "$TREE_ROOT/dev"
    cp /etc/resolv.conf "$TREE_ROOT/etc/resolv.conf"
    exec "$@"
' sh "$tree" "$layer" "$@"
