#!/bin/sh
# The installed NetVane used by an ordinary user: /usr/bin/netvane of the
# Debian tree in TREE_ROOT (tests/package/installed.sh installs it there)
# runs chrooted as USER, on an X server of this test's own. The window holds
# no capability: it gets port 67 from the package's bind helper. Driven by
# mouse and keys (drive.sh), it scans, connects on lab0, sees a real udhcpc
# in client 1 and sends it the address typed into row 0; udhcpc must end
# bound with it. Then it disconnects. Last, what the user makes Qt load gets
# no right either: the VNC platform cannot listen on port 80, and the plugin
# PLUGINS/generic/libportprobe.so (tests/package/portprobe) cannot listen on
# port 81. With OUTSIDER, a user who may not run the helper (outside its
# group), the window run by that user connects on lab0 and fails: its debug
# output names the helper's group and how to join it, and nothing holds
# port 67.
#
#   TREE_ROOT=DIR netlab.sh sh installed_program.sh USER PLUGINS [OUTSIDER]
#
# PLUGINS is a folder in the tree, as the user sees it.
set -eu
user=$1 plugins=$2 outsider=${3:-}
: "${TREE_ROOT:?TREE_ROOT must name the Debian tree}"
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.78

. "$lab/drive.sh"

start_xvfb
# Starts COMMAND as the user, its output in LOG. chroot, setpriv and env
# each run the next program in their own process, so $program ends as the
# process of /usr/bin/netvane.
start_as_user() {
    log=$1
    shift
    chroot "$TREE_ROOT" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="/home/$user" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
        "$@" >"$log" 2>&1 &
    program=$!
}
# Without a window manager nothing here can ask the window to close.
stop_program() {
    kill -TERM "$program"
    wait "$program" 2>/dev/null || true
    program=
}

start_as_user "$work/program.log" netvane
find_window

check_ordinary_user_runs /usr/bin/netvane

serve_udhcpc netvane "$address"
# It still has no right, and it had the port from the helper.
no_capability
grep -qx 'port bound by: "/usr/libexec/netvane/netvane-bind"' "$work/program.log" \
    || fail "the window did not bind through the helper: $(cat "$work/program.log")"

stop_program

# Qt's VNC platform (qt6-qpa-plugins, a recommend of the Qt libraries) as
# the user asks for it: it says why it cannot listen, and nothing holds
# port 80.
start_as_user "$work/vnc.log" netvane -platform vnc:port=80
wait_for 300 grep -q 'QVncServer' "$work/vnc.log" || fail "the VNC platform did not start: $(cat "$work/vnc.log")"
# Qt's words for EACCES.
grep -q 'QVncServer could not connect: "The address is protected"' "$work/vnc.log" \
    || fail "the VNC platform did not fail for want of the right: $(cat "$work/vnc.log")"
[ -z "$(ss -Hltn 'sport = :80')" ] || fail "port 80 is held: $(ss -Hltnp 'sport = :80')"
stop_program

# A plugin of the user's own, which Qt loads as the environment asks.
start_as_user "$work/probe.log" env QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=portprobe netvane
wait_for 300 grep -q '^portprobe: port 81: ' "$work/probe.log" \
    || fail "the user's plugin was not loaded: $(cat "$work/probe.log"; ps -o pid,stat,args -p "$program")"
grep -qx 'portprobe: port 81: Permission denied' "$work/probe.log" \
    || fail "the user's plugin had its way with port 81: $(grep portprobe "$work/probe.log")"
stop_program

served_by=$user
if [ -n "$outsider" ]; then
    user=$outsider
    start_as_user "$work/outsider.log" netvane
    find_window
    choose_lab0
    click $select_port
    wait_for 300 grep -q '^bind helper not started: ' "$work/outsider.log" \
        || fail "$user's window did not say why the helper did not start: $(cat "$work/outsider.log")"
    said=$(grep '^bind helper not started: ' "$work/outsider.log")
    # The helper's path names netvane too: the group must come with adduser.
    echo "$said" | grep -qF "adduser $user netvane" \
        || fail "$user's window did not name the group and how to join it: $said"
    port_free || fail "port 67 is bound for $user: $(port_67)"
    stop_program
fi
echo "ok: udhcpc bound to $address by the installed /usr/bin/netvane, run by $served_by without a capability${outsider:+; $outsider told how to join the helper's group}"
