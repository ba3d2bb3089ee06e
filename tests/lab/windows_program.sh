#!/bin/sh
# The Windows program from its zip, used as a Windows user uses it: under
# Wine, in a real window on an X server of its own, clicked and typed into
# with xdotool. It scans, connects on lab0, sees a real udhcpc in client 1,
# is given an address for it in row 0 and sends it; udhcpc must end bound
# with that address and the row's status must turn dark green. Then it
# disconnects and the window is closed.
#
#   netlab.sh sh windows_program.sh netvane-VERSION-windows-x86_64.zip
#
# The window cannot be read through an accessibility bus under Wine; its form
# has a fixed geometry, so the controls are clicked at their places and the
# table is looked at through the colours of its texts (pixels.py).
set -eu
zip=$1
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.77
wineserver=/usr/lib/wine/wineserver

fail() {
    echo "FAIL: $*"
    exit 1
}

# Runs a check until it holds, for at most $1 tenths of a second.
wait_for() {
    tenths=$1
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}

work=$(mktemp -d)
xvfb= program= client=
cleanup() {
    [ -z "$client" ] || kill "$client" 2>/dev/null || true
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

/usr/bin/python3 -m zipfile -e "$zip" "$work/unpacked"
exe=$(find "$work/unpacked" -name netvane.exe)
[ -n "$exe" ] || fail "no netvane.exe in $zip"

# An X server of this test's own; it picks a free display number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# A Wine prefix of this test's own, made by wine.sh as the other Windows tests
# make theirs. Its wineserver starts here, in the lab's server namespace, so
# the program's sockets are made there too.
export WINEPREFIX="$work/prefix"
(
    status=0
    # start /wait ends with the program's own exit code. The loader's status
    # may differ: wineserver kills a process with SIGKILL when its exit takes
    # more than a second, which a loaded machine can make it take.
    sh "$lab/../wine.sh" start /wait /unix "$exe" >"$work/program.log" 2>&1 || status=$?
    echo "$status" >"$work/exit"
) &
program=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^NetVane$' | head -n 1) \
    || fail "the window did not show"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH x $HEIGHT" = "600 x 400" ] || fail "the window is $WIDTH x $HEIGHT, not 600 x 400"

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
picture() { xwd -silent -id "$window" >"$work/window.xwd"; }
# Prints "COUNT MINX MINY MAXX MAXY" of the text pixels of a colour in a box.
pixels() { picture && /usr/bin/python3 "$lab/pixels.py" "$work/window.xwd" "$@"; }
# The same, once two pictures in a row agree: the window has been painted.
steady_pixels() {
    last= tries=50
    while now=$(pixels "$@") && [ "$now" != "$last" ] && [ "$tries" -gt 0 ]; do
        last=$now tries=$((tries - 1))
        sleep 0.1
    done
    echo "$now"
}
has_pixels() { [ "$(pixels "$@" | cut -d' ' -f1)" -gt 0 ]; }
no_pixels() { [ "$(pixels "$@" | cut -d' ' -f1)" -eq 0 ]; }
windows_now() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(windows_now)" -gt "$1" ]; }
no_more_windows_than() { [ "$(windows_now)" -le "$1" ]; }
port_67() { ss -Hulpn 'sport = :67'; }
bound_on_lab0() { port_67 | grep -q '%lab0:67 .*netvane.exe'; }
port_free() { [ -z "$(port_67)" ]; }

# The form's controls, in the window's coordinates; each stands unquoted
# where it is used, as the two or four numbers it holds.
set_address="50 30" scan_combo="245 30" check_port="440 30" select_port="540 30"
table="15 61 586 332"

# Scan, then pick lab0's address from the list by typing it, as a user may.
click $check_port
before=$(windows_now)
click $scan_combo
wait_for 100 more_windows_than "$before" || fail "the list of addresses did not open"
xdotool type --delay 20 "198.18.0.1"
xdotool key Return
wait_for 100 no_more_windows_than "$before" || fail "the list of addresses did not close"

click $select_port
wait_for 200 bound_on_lab0 || fail "port 67 is not bound on lab0: $(port_67)"

cat >"$work/event.sh" <<EOF
#!/bin/sh
echo "\$1 \$ip \$subnet" >>"$work/events"
EOF
chmod +x "$work/event.sh"
ip netns exec "$NETVANE_LAB_CLIENT1" udhcpc -f -q -i eth0 -s "$work/event.sh" -t 60 -T 1 \
    >"$work/udhcpc.log" 2>&1 &
client=$!

# Row 0 shows the client's hardware address in dark blue.
wait_for 300 has_pixels blue $table || fail "no device showed up in the table"
set -- $(steady_pixels blue $table)
row_y=$(((${3} + ${5}) / 2))
mac_centre=$(((${2} + ${4}) / 2))
# The address and status columns follow the 150 pixels of the address column
# (its text is centred) and the 130 of each editor.
ip_x=$((mac_centre + 75 + 65))
status_x=$((mac_centre + 75 + 260))
click "$ip_x" "$row_y"
xdotool key Home
xdotool type --delay 20 "$address"
click $set_address

bound() { grep -q "^bound $address 255.255.255.0\$" "$work/events" 2>/dev/null; }
wait_for 600 bound || fail "udhcpc was not bound to $address: $(cat "$work/events" "$work/udhcpc.log")"
status_box="$status_x $((row_y - 8)) 586 $((row_y + 8))"
wait_for 100 has_pixels green $status_box || fail "row 0's status did not turn dark green"

# Disconnect: the port is released and the row hidden.
click $select_port
wait_for 100 port_free || fail "port 67 is still bound after the disconnect: $(port_67)"
wait_for 100 no_pixels blue $table || fail "row 0 is still shown after the disconnect"

xdotool key --window "$window" alt+F4
wait_for 300 test -s "$work/exit" || fail "the program did not end when its window was closed"
[ "$(cat "$work/exit")" = 0 ] || fail "the program ended with $(cat "$work/exit"): $(cat "$work/program.log")"
program=
echo "ok: udhcpc bound to $address by the Windows program under Wine"
