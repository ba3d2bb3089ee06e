#!/bin/sh
# The installed netvane-serve used by an ordinary user, as a bench's script
# runs it: /usr/bin/netvane-serve of the Debian tree in TREE_ROOT
# (tests/package/installed.sh installs it there) runs chrooted as USER, a
# member of the bind helper's group, with the known devices' list in that
# user's ~/.config/netvane/devices.csv, which gives client 1 an address. It
# holds no capability and gets port 67 on lab0 from the package's helper; a
# real udhcpc in client 1 must end bound with the listed address, and the
# program's standard output must say so in its "acknowledged" line. The
# list is left as it was. SIGTERM ends it with exit 0, the port closed.
# With OUTSIDER, a user who may not run the helper: netvane-serve run by that
# user ends with exit 3, and says which group may and how to join it.
#
#   TREE_ROOT=DIR netlab.sh sh installed_serve.sh USER [OUTSIDER]
set -eu
user=$1 outsider=${2:-}
: "${TREE_ROOT:?TREE_ROOT must name the Debian tree}"
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.79 name=bench-cam-1 client1_mac=02:00:00:00:01:01

. "$lab/drive.sh"

# COMMAND run as USER in the tree, with an environment as plain as a login's.
as_user() {
    as=$1
    shift
    chroot "$TREE_ROOT" setpriv --reuid="$as" --regid="$as" --init-groups \
        env -i HOME="/home/$as" USER="$as" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}

# The user's own list, written by the user, in place of whatever the
# window's test left there.
as_user "$user" sh -c 'mkdir -p "$HOME/.config/netvane" && cat >"$HOME/.config/netvane/devices.csv"' <<EOF
mac,ip,netmask,name,bootfile
$client1_mac,$address,255.255.255.0,$name,
EOF
list=$TREE_ROOT/home/$user/.config/netvane/devices.csv
cp "$list" "$work/devices.csv"

# chroot, setpriv and env each run the next program in their own process, so
# the child of the starter ends as the process of /usr/bin/netvane-serve.
(
    code=0
    as_user "$user" netvane-serve --interface "$NETVANE_LAB_LINK0" >"$work/serve.out" 2>"$work/serve.err" \
        || code=$?
    echo "$code" >"$work/serve.exit"
) &
starter=$!
started() { program=$(pgrep -P "$starter" -x netvane-serve) && [ -n "$program" ]; }
wait_for 100 started || fail "netvane-serve did not start: $(cat "$work/serve.err")"
said() { cat "$work/serve.err" "$work/serve.out"; }
wait_for 300 grep -q "^netvane-serve: serving $NETVANE_LAB_ADDRESS0 on $NETVANE_LAB_LINK0, known devices: 1\$" \
    "$work/serve.err" || fail "netvane-serve did not serve lab0 with the user's list: $(said)"

# The process is the installed binary, run by the user, with no right at all.
check_ordinary_user_runs /usr/bin/netvane-serve
# It holds port 67 on lab0, which it could not bind itself: the helper did.
port_67 | grep -q "%$NETVANE_LAB_LINK0:67 .*\"netvane-serve\",pid=$program," \
    || fail "port 67 is not held on $NETVANE_LAB_LINK0 by netvane-serve: $(port_67)"

start_udhcpc
wait_for 600 bound_to "$address" || fail "udhcpc was not bound to $address: $(cat "$work/events" "$work/udhcpc.log"; said)"
# TIME acknowledged MAC ADDRESS NAME, a line of its own as it happened.
acknowledged() {
    awk -v mac="$client1_mac" -v ip="$address" -v name="$name" \
        '$2 == "acknowledged" && $3 == mac && $4 == ip && $5 == name && NF == 5 { found = 1 }
        END { exit !found }' "$work/serve.out"
}
wait_for 100 acknowledged || fail "netvane-serve did not print the acknowledgement: $(said)"
no_capability
cmp -s "$list" "$work/devices.csv" || fail "netvane-serve changed the user's list: $(cat -v "$list")"

kill -TERM "$program"
wait_for 100 test -s "$work/serve.exit" || fail "netvane-serve did not end on SIGTERM"
program=
[ "$(cat "$work/serve.exit")" = 0 ] || fail "netvane-serve ended with $(cat "$work/serve.exit") on SIGTERM: $(said)"
port_free || fail "port 67 is still held after netvane-serve ended: $(port_67)"

if [ -n "$outsider" ]; then
    code=0
    as_user "$outsider" timeout 120 netvane-serve --interface "$NETVANE_LAB_LINK0" \
        >"$work/outsider.out" 2>"$work/outsider.err" || code=$?
    [ "$code" = 3 ] || fail "$outsider's netvane-serve ended with $code, not 3: $(cat "$work/outsider.err")"
    # The helper's path names netvane too: the group must come with adduser.
    grep -qF "adduser $outsider netvane" "$work/outsider.err" \
        || fail "$outsider's netvane-serve did not name the group and how to join it: $(cat "$work/outsider.err")"
    port_free || fail "port 67 is bound for $outsider: $(port_67)"
fi
echo "ok: udhcpc bound to $address from $user's list by the installed /usr/bin/netvane-serve, run by $user" \
    "without a capability, and ended by SIGTERM with 0${outsider:+; $outsider refused with 3 and told how to join the helper's group}"
