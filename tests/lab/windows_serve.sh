#!/bin/sh
# netvane-serve.exe from the Windows zip, run under Wine as a Windows bench's
# script runs it: unpacked, started from the console with --interface and
# the adapter's name as Windows' ipconfig shows it for lab0's address, and
# --devices naming, by its Windows name, a list that gives client 1 an
# address. A real udhcpc in client 1 must end bound with that address, and
# the program's standard output must say so in its "acknowledged" line.
# Ctrl+C (Wine turns SIGINT into it) ends it with exit 0, the port closed.
# Started in a console, it shows a Chinese adapter's name as it was given.
#
#   netlab.sh sh windows_serve.sh netvane-VERSION-windows-x86_64.zip
set -eu
zip=$1
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.76 name=bench-cam-2 client1_mac=02:00:00:00:01:01
wineserver=/usr/lib/wine/wineserver

. "$lab/drive.sh"
on_cleanup() { WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true; }

/usr/bin/python3 -m zipfile -e "$zip" "$work/unpacked"
exe=$(find "$work/unpacked" -name netvane-serve.exe)
[ -n "$exe" ] || fail "no netvane-serve.exe in $zip"
# A Wine prefix of this test's own, whose wineserver starts here, in the
# lab's server namespace, so that the program's sockets are made there too.
export WINEPREFIX="$work/prefix"
wine() { sh "$lab/../wine.sh" "$@"; }

# The adapter that holds lab0's address, by the name ipconfig gives it
# ("Ethernet adapter NAME:"), as a Windows user finds it.
adapter=$(wine ipconfig | tr -d '\r' | awk -v ip="$NETVANE_LAB_ADDRESS0" '
    /adapter / { name = $0; sub(/.*adapter /, "", name); sub(/:$/, "", name) }
    /IPv4 address/ && $NF == ip { print name; exit }')
[ -n "$adapter" ] || fail "ipconfig shows no adapter with $NETVANE_LAB_ADDRESS0: $(wine ipconfig | tr -d '\r')"

# The list as Notepad saves it, named as Windows names it.
printf 'mac,ip,netmask,name,bootfile\r\n%s,%s,255.255.255.0,%s,\r\n' "$client1_mac" "$address" "$name" \
    >"$work/devices.csv"
devices=$(wine winepath -w "$work/devices.csv" | tr -d '\r')
case $devices in [A-Za-z]:\\*) ;; *) fail "Wine gave no Windows name for $work/devices.csv: $devices" ;; esac

# wine.sh ends as the Windows program's own process (Wine's loader), so
# $program is the process that SIGINT reaches.
(
    status=0
    sh "$lab/../wine.sh" "$exe" --interface "$adapter" --devices "$devices" \
        >"$work/serve.out" 2>"$work/serve.err" &
    echo $! >"$work/serve.pid"
    wait $! || status=$?
    echo "$status" >"$work/serve.exit"
) &
wait_for 100 test -s "$work/serve.pid" || fail "netvane-serve.exe was not started"
program=$(cat "$work/serve.pid")
said() { cat -v "$work/serve.err" "$work/serve.out"; }
lines() { tr -d '\r' <"$work/$1"; }
serving() {
    lines serve.err | grep -qx "netvane-serve: serving $NETVANE_LAB_ADDRESS0 on $adapter, known devices: 1"
}
wait_for 600 serving || fail "netvane-serve.exe did not serve $adapter with the list: $(said)"
# Linux names the process by the first 15 characters of the program's name.
port_67 | grep -q "%$NETVANE_LAB_LINK0:67 .*\"netvane-serve.e\",pid=$program," \
    || fail "port 67 is not bound on $NETVANE_LAB_LINK0 by netvane-serve.exe: $(port_67)"

start_udhcpc
wait_for 600 bound_to "$address" || fail "udhcpc was not bound to $address: $(cat "$work/events" "$work/udhcpc.log"; said)"
# TIME acknowledged MAC ADDRESS NAME, a line of its own as it happened.
acknowledged() {
    lines serve.out | awk -v mac="$client1_mac" -v ip="$address" -v name="$name" \
        '$2 == "acknowledged" && $3 == mac && $4 == ip && $5 == name && NF == 5 { found = 1 }
        END { exit !found }'
}
wait_for 100 acknowledged || fail "netvane-serve.exe did not print the acknowledgement: $(said)"

kill -INT "$program"
wait_for 300 test -s "$work/serve.exit" || fail "netvane-serve.exe did not end on Ctrl+C: $(said)"
program=
[ "$(cat "$work/serve.exit")" = 0 ] || fail "netvane-serve.exe ended with $(cat "$work/serve.exit") on Ctrl+C: $(said)"
port_free || fail "port 67 is still bound after netvane-serve.exe ended: $(port_67)"

# In a console, a name that is not ASCII, as a Chinese Windows names its
# adapters: its error shows the name as given. script gives it a terminal,
# of which Wine makes its console; the console's drawing (cursor moves for
# spaces among it) is taken out.
chinese=以太网
status=0
timeout 120 script -qec "sh '$lab/../wine.sh' '$exe' --interface $chinese" /dev/null \
    </dev/null >"$work/console.out" 2>&1 || status=$?
[ "$status" = 2 ] || fail "netvane-serve.exe ended with $status for an adapter that is not there: $(cat -v "$work/console.out")"
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.out" | tr -d ' ' | grep -q "interface$chinese" \
    || fail "the console did not show the adapter's name $chinese: $(cat -v "$work/console.out")"
echo "ok: udhcpc bound to $address from the list by the zip's netvane-serve.exe under Wine on the adapter" \
    "\"$adapter\", its acknowledgement read from its output, ended by Ctrl+C with 0, and $chinese shown in a console"
