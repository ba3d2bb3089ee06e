#!/bin/sh
# Checks the Debian package as a file: lintian finds neither errors nor
# warnings, its dependencies were computed from the binary and name the CJK
# font, setcap, addgroup and debconf, it holds what a desktop needs
# (check_install.sh over its /usr) and names the licence, its postinst gives
# the capability to the bind helper alone, and its debconf question, who may
# open the DHCP ports, is in the control archive, asked at priority high, no
# by default, in English and Chinese, and purged with the package.
# usage: check_package.sh netvane_VERSION_ARCH.deb
set -eu
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# Tags of the info level are listed, not failed; docs/testing.md names those kept.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"

depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libqt6widgets6 libqt6network6 libqt6core6 libc6 fonts-wqy-microhei libcap2-bin adduser debconf; do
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

# The question. The installed tree's test shows what each answer does.
question=netvane/ports-for-all-users
templates=$work/control/templates
[ -f "$templates" ] || fail "the control archive has no templates"
field() { sed -n "\\|^Template: $question\$|,/^\$/s/^$1: //p" "$templates"; }
[ "$(field Type)" = boolean ] && [ "$(field Default)" = false ] \
    || fail "$question is not a boolean that is false by default: $(cat "$templates")"
[ "$(field Description)" = "Should users who are not root be able to open DHCP ports with NetVane?" ] \
    || fail "$question asks \"$(field Description)\""
[ -n "$(field Description-zh_CN.UTF-8)" ] || fail "$question has no Chinese translation"
grep -q "db_input high $question" "$work/control/config" || fail "the config script does not ask $question at priority high"
grep -q db_purge "$work/control/postrm" || fail "the postrm does not purge the debconf answer"
echo "ok: $deb is lintian-clean, depends on what it needs, holds what a desktop needs and asks who may open the DHCP ports"
