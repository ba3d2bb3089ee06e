# Drives a NetVane window that runs as a program of its own, on an X server
# of its own (Xvfb), with the mouse and keys (xdotool), as a user would, and
# looks at it through the colours of its texts (xwd and pixels.py). The form
# has a fixed geometry, so the controls are clicked at their places.
# Sourced by the lab's scripts, inside the lab's server namespace:
#
#   lab=DIR-OF-THIS-FILE; . "$lab/drive.sh"
#
# It makes the scratch folder $work. When the script ends, its exit trap
# stops the client, the program (whose pid the script puts in $program) and
# the X server, and removes $work; a script that starts more redefines
# on_cleanup, which runs before that.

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
xvfb= client= program=
on_cleanup() { :; }
drive_cleanup() {
    [ -z "$client" ] || kill "$client" 2>/dev/null || true
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    on_cleanup
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap drive_cleanup EXIT
trap 'exit 130' INT TERM HUP

# An X server of the script's own; it picks a free display number. Clients
# in this network namespace reach it through its abstract socket, also from
# inside a chroot.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}

# Sets $window to the program's window, once it shows.
find_window() {
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^NetVane$' | head -n 1) \
        || fail "the window did not show"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH x $HEIGHT" = "600 x 400" ] || fail "the window is $WIDTH x $HEIGHT, not 600 x 400"
}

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
port_free() { [ -z "$(port_67)" ]; }

# The form's controls, in the window's coordinates; each stands unquoted
# where it is used, as the two or four numbers it holds.
set_address="50 30" scan_combo="245 30" check_port="440 30" select_port="540 30"
table="15 61 586 332"

# Scans, picks lab0's address from the list by typing it, as a user may, and
# connects; port 67 must then be bound on lab0 by the process named $1.
connect_on_lab0() {
    click $check_port
    before=$(windows_now)
    click $scan_combo
    wait_for 100 more_windows_than "$before" || fail "the list of addresses did not open"
    xdotool type --delay 20 "198.18.0.1"
    xdotool key Return
    wait_for 100 no_more_windows_than "$before" || fail "the list of addresses did not close"
    click $select_port
    wait_for 200 bound_on_lab0 "$1" || fail "port 67 is not bound on lab0 by $1: $(port_67)"
}
bound_on_lab0() { port_67 | grep -q "%lab0:67 .*\"$1\""; }

# A real udhcpc in client 1; its script writes "EVENT ADDRESS NETMASK" lines.
start_udhcpc() {
    cat >"$work/event.sh" <<EOF
#!/bin/sh
echo "\$1 \$ip \$subnet" >>"$work/events"
EOF
    chmod +x "$work/event.sh"
    ip netns exec "$NETVANE_LAB_CLIENT1" udhcpc -f -q -i eth0 -s "$work/event.sh" -t 60 -T 1 \
        >"$work/udhcpc.log" 2>&1 &
    client=$!
}

# Waits for the next row to show a hardware address in dark blue (rows come
# one by one, below the last one found) and sets $row_y, $ip_x and $status_x
# to its middle line and the middles of its IP editor and status cell.
row_bottom=61
find_next_row() {
    wait_for 300 has_pixels blue 15 $((row_bottom + 1)) 586 332 \
        || fail "no further device showed up in the table"
    set -- $(steady_pixels blue 15 $((row_bottom + 1)) 586 332)
    row_y=$(((${3} + ${5}) / 2))
    row_bottom=$5
    mac_centre=$(((${2} + ${4}) / 2))
    # The address and status columns follow the 150 pixels of the address
    # column (its text is centred) and the 130 of each editor.
    ip_x=$((mac_centre + 75 + 65))
    status_x=$((mac_centre + 75 + 260))
}

# Types $1 into the IP editor of the row that find_next_row found.
type_address() {
    click "$ip_x" "$row_y"
    # A click at the end of a masked editor takes no typing: go to its start.
    xdotool key Home
    xdotool type --delay 20 "$1"
}

# Waits for udhcpc to report itself bound to $1 and for the row's status to
# turn dark green.
check_bound() {
    wait_for 600 bound_to "$1" || fail "udhcpc was not bound to $1: $(cat "$work/events" "$work/udhcpc.log")"
    wait_for 100 status_shows green || fail "the row's status did not turn dark green"
}
bound_to() { grep -q "^bound $1 255.255.255.0\$" "$work/events" 2>/dev/null; }
# True when the status cell of the row at $row_y, $status_x has text in colour $1.
status_shows() { has_pixels "$1" "$status_x" $((row_y - 8)) 586 $((row_y + 8)); }

# Disconnects: the port must be released and the table's rows hidden.
disconnect() {
    click $select_port
    wait_for 100 port_free || fail "port 67 is still bound after the disconnect: $(port_67)"
    wait_for 100 no_pixels blue $table || fail "the rows are still shown after the disconnect"
}

# The whole cycle with one real client, as the process named $1: scan,
# connect on lab0, udhcpc in client 1 shows up in row 0, $2 typed into it and
# set; udhcpc ends bound with $2 and the row turns dark green; disconnect.
serve_udhcpc() {
    connect_on_lab0 "$1"
    start_udhcpc
    find_next_row
    type_address "$2"
    click $set_address
    check_bound "$2"
    disconnect
}
