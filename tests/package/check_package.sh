#!/bin/sh
# Checks the Debian package as a file: lintian finds neither errors nor
# warnings, its dependencies were computed from the binary and name the CJK
# font and setcap, it holds what a desktop needs (check_install.sh over its
# /usr) and names the licence, and its postinst gives the capability to the
# bind helper alone.
# usage: check_package.sh netvane_VERSION_ARCH.deb
set -eu
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# Tags of the info level are listed, not failed; docs/testing.md names those kept.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"

depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libqt6widgets6 libqt6network6 libqt6core6 libc6 fonts-wqy-microhei libcap2-bin; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$wanted\( \|\$\)" || fail "Depends lacks $wanted: $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
sh "$here/../check_install.sh" --installed "$work/root/usr"
grep -qx 'License: Expat' "$work/root/usr/share/doc/netvane/copyright" \
    || fail "the copyright file does not name the licence"
grep -qx 'helper=/usr/libexec/netvane/netvane-bind' "$work/control/postinst" \
    && grep -q 'setcap cap_net_bind_service=+ep "$helper"' "$work/control/postinst" \
    || fail "the postinst does not give the bind helper its capability"
! grep -q '/usr/bin/netvane' "$work/control/postinst" || fail "the postinst names /usr/bin/netvane"
echo "ok: $deb is lintian-clean, depends on what it needs and holds what a desktop needs"
