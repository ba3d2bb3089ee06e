#!/bin/sh
# The installed NetVane used by an ordinary user: /usr/bin/netvane of the
# Debian tree in TREE_ROOT (tests/package/installed.sh installs it there)
# runs chrooted as USER, with nothing but the capability the package gave
# the file, on an X server of this test's own. Driven by mouse and keys
# (drive.sh), it scans, connects on lab0, sees a real udhcpc in client 1
# and sends it the address typed into row 0; udhcpc must end bound with it.
# Then it disconnects.
#
#   TREE_ROOT=DIR netlab.sh sh installed_program.sh USER
set -eu
user=$1
: "${TREE_ROOT:?TREE_ROOT must name the Debian tree}"
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.78

. "$lab/drive.sh"

start_xvfb
# chroot, setpriv and env each run the next program in their own process,
# so $! ends as the process of /usr/bin/netvane.
chroot "$TREE_ROOT" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="/home/$user" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    netvane >"$work/program.log" 2>&1 &
program=$!
find_window

# The process is the installed binary, run by the user, whose only right is
# the one the file carries: cap_net_bind_service (bit 10), permitted and
# effective, nothing inheritable.
[ "$(readlink "/proc/$program/exe")" = "$TREE_ROOT/usr/bin/netvane" ] \
    || fail "the process runs $(readlink "/proc/$program/exe"), not the installed /usr/bin/netvane"
uid=$(chroot "$TREE_ROOT" id -u "$user")
[ "$uid" -ne 0 ] || fail "$user is root"
status() { awk -v key="$1:" '$1 == key { $1 = ""; print substr($0, 2) }' "/proc/$program/status"; }
[ "$(status Uid)" = "$uid $uid $uid $uid" ] || fail "the process runs as $(status Uid), not as $user"
for set in CapPrm CapEff; do
    [ "$(status $set)" = 0000000000000400 ] || fail "the process's $set is $(status $set)"
done
[ "$(status CapInh)" = 0000000000000000 ] || fail "the process's CapInh is $(status CapInh)"

serve_udhcpc netvane "$address"

# Without a window manager nothing here can ask the window to close.
kill -TERM "$program"
wait "$program" 2>/dev/null || true
program=
echo "ok: udhcpc bound to $address by the installed /usr/bin/netvane, run by $user"
