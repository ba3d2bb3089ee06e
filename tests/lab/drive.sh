# Drives a NetVane window that runs as a program of its own, on an X server
# of its own (Xvfb), with the mouse and keys (xdotool), as a user would, and
# looks at it through the colours of its texts (xwd and pixels.py). The form
# has a fixed geometry, so the controls are clicked at their places.
# Sourced by the lab's scripts, inside the lab's server namespace:
#
#   lab=DIR-OF-THIS-FILE; . "$lab/drive.sh"
#
# It makes the scratch folder $work. When the script ends, its exit trap
# stops the client, another DHCP server (start_other_server), the program
# (whose pid the script puts in $program) and the X server, and removes
# $work; a script that starts more redefines on_cleanup, which runs before
# that.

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
xvfb= client= other_server= program=
on_cleanup() { :; }
drive_cleanup() {
    [ -z "$client" ] || kill "$client" 2>/dev/null || true
    [ -z "$other_server" ] || kill "$other_server" 2>/dev/null || true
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

# The form's geometry, in the window's coordinates, as window/netvane.ui
# sets it: the window's fixed size, and each control's "X Y WIDTH HEIGHT".
form_size="600 x 400"
set_address_box="0 10 100 40" scan_combo_box="110 10 271 40"
check_port_box="390 10 100 40" select_port_box="490 10 100 40"
table_box="15 61 571 271"
# The widths of the table's columns, as window/netvane.cpp's columnWidths
# sets them: hardware address, IP address, netmask (then status).
mac_width=150 ip_width=130 mask_width=130

# Prints the middle "X Y" of a box "X Y WIDTH HEIGHT".
middle() { echo "$(($1 + $3 / 2)) $(($2 + $4 / 2))"; }
# Where the controls are clicked; each stands unquoted where it is used, as
# the two numbers it holds.
set_address=$(middle $set_address_box) scan_combo=$(middle $scan_combo_box)
check_port=$(middle $check_port_box) select_port=$(middle $select_port_box)
# The table's edges, and the box "LEFT TOP RIGHT BOTTOM" that pixels() takes.
table_edges() { table_left=$1 table_top=$2 table_right=$(($1 + $3)) table_bottom=$(($2 + $4)); }
table_edges $table_box
table="$table_left $table_top $table_right $table_bottom"
# The right half of the status bar, "LEFT TOP RIGHT BOTTOM", where the window
# names another DHCP server in red: below the labels under the table, which
# end at y 370, down to the window's bottom edge.
other_server_box="300 371 600 400"
# Red pixels there that make a line of text, as no stray edge would.
other_server_text=100
# The two labels below the table, "LEFT TOP RIGHT BOTTOM": what the window is
# connected to (or why its link is away), and whether it listens.
display_label_box="75 340 326 370" listen_label_box="410 340 521 370"

# Sets $window to the program's window, once it shows. A window of that
# name can be gone again by the time it is looked at (Wine maps and drops
# one while the program starts): then it is looked for again.
find_window() {
    wait_for 600 window_shown || fail "the window did not show"
    [ "$WIDTH x $HEIGHT" = "$form_size" ] || fail "the window is $WIDTH x $HEIGHT, not $form_size"
}
window_shown() {
    window=$(xdotool search --onlyvisible --name '^NetVane$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) \
        && eval "$geometry"
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
picture() { xwd -silent -id "$window" >"$work/window.xwd"; }
# Prints "COUNT MINX MINY MAXX MAXY" of the text pixels of a colour in a box.
pixels() { picture && /usr/bin/python3 "$lab/pixels.py" "$work/window.xwd" "$@"; }
# What a look at the window prints, once two looks in a row agree: the window
# has been painted.
steady() {
    last= tries=50
    while now=$("$@") && [ "$now" != "$last" ] && [ "$tries" -gt 0 ]; do
        last=$now tries=$((tries - 1))
        sleep 0.1
    done
    echo "$now"
}
steady_pixels() { steady pixels "$@"; }
has_pixels() { [ "$(pixels "$@" | cut -d' ' -f1)" -gt 0 ]; }
no_pixels() { [ "$(pixels "$@" | cut -d' ' -f1)" -eq 0 ]; }
windows_now() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(windows_now)" -gt "$1" ]; }
no_more_windows_than() { [ "$(windows_now)" -le "$1" ]; }
port_67() { ss -Hulpn 'sport = :67'; }
port_free() { [ -z "$(port_67)" ]; }

# A line of the status of the process $program ("Uid", "CapEff", ...).
status() { awk -v key="$1:" '$1 == key { $1 = ""; print substr($0, 2) }' "/proc/$program/status"; }
no_capability() {
    for set in CapPrm CapEff CapInh; do
        [ "$(status $set)" = 0000000000000000 ] || fail "the process's $set is $(status $set)"
    done
}
# That $program is PATH of the tree in $TREE_ROOT, run by $user, who is not
# root, with no right at all: no capability, permitted, effective or
# inheritable.
check_ordinary_user_runs() {
    [ "$(readlink "/proc/$program/exe")" = "$TREE_ROOT$1" ] \
        || fail "the process runs $(readlink "/proc/$program/exe"), not the installed $1"
    uid=$(chroot "$TREE_ROOT" id -u "$user")
    [ "$uid" -ne 0 ] || fail "$user is root"
    [ "$(status Uid)" = "$uid $uid $uid $uid" ] || fail "the process runs as $(status Uid), not as $user"
    no_capability
}

# Scans, picks lab0's address from the list by typing it, as a user may, and
# connects; port 67 must then be bound on lab0 by the process named $1.
connect_on_lab0() {
    choose_lab0
    click $select_port
    wait_for 200 bound_on_lab0 "$1" \
        || fail "port 67 is not bound on $NETVANE_LAB_LINK0 by $1: $(port_67)"
}
bound_on_lab0() { port_67 | grep -q "%$NETVANE_LAB_LINK0:67 .*\"$1\""; }
# Scans and picks lab0's address from the list, not yet connecting.
choose_lab0() {
    click $check_port
    before=$(windows_now)
    click $scan_combo
    wait_for 100 more_windows_than "$before" || fail "the list of addresses did not open"
    xdotool type --delay 20 "$NETVANE_LAB_ADDRESS0"
    xdotool key Return
    wait_for 100 no_more_windows_than "$before" || fail "the list of addresses did not close"
}

# A real udhcpc in client 1, on eth0 or on the interface $1 names (br0
# once links.sh holds an address), with udhcpc's options after it ("-O
# bootfile" asks for option 67); its script writes "EVENT ADDRESS NETMASK"
# lines to $work/events, and when bound the next server's address (siaddr),
# the file field, option 66 and option 67, a line each, to $work/bootreply.
#   start_udhcpc [INTERFACE [OPTION...]]
start_udhcpc() {
    cat >"$work/event.sh" <<EOF
#!/bin/sh
echo "\$1 \$ip \$subnet" >>"$work/events"
[ "\$1" != bound ] || printf '%s\n' "\${siaddr:-}" "\${boot_file:-}" "\${tftp:-}" "\${bootfile:-}" \\
    >"$work/bootreply"
EOF
    chmod +x "$work/event.sh"
    interface=${1:-eth0}
    [ $# -eq 0 ] || shift
    ip netns exec "$NETVANE_LAB_CLIENT1" udhcpc -f -q -i "$interface" -s "$work/event.sh" -t 60 -T 1 \
        "$@" >"$work/udhcpc.log" 2>&1 &
    client=$!
}

# A row's place in the window is "ROW_Y IP_X STATUS_X BOTTOM": its middle
# line, the middle of its IP editor, the left edge of its status cell and the
# bottom of its hardware address; the functions below take it unquoted, as
# their last arguments (`type_address 198.18.0.50 $row`).
#
# Waits for the next row to show a hardware address in dark blue and prints
# its place. Rows come one by one: it looks below the row at PLACE, or below
# the table's top edge for the first row. Its FAIL line goes to standard
# error, since the caller captures what it prints:
#   row=$(find_next_row) || exit 1; next=$(find_next_row $row) || exit 1
#   find_next_row [PLACE]
find_next_row() {
    above=${4:-$table_top}
    wait_for 300 has_pixels blue "$table_left" $((above + 1)) "$table_right" "$table_bottom" \
        || fail "no further device showed up in the table" >&2
    set -- $(steady_pixels blue "$table_left" $((above + 1)) "$table_right" "$table_bottom")
    # The hardware address is centred in its column; the IP editor and
    # then the netmask editor follow it.
    mac_middle=$((($2 + $4) / 2))
    ip_x=$((mac_middle + mac_width / 2 + ip_width / 2))
    status_x=$((mac_middle + mac_width / 2 + ip_width + mask_width))
    echo "$((($3 + $5) / 2)) $ip_x $status_x $5"
}

# Types ADDRESS into the IP editor of the row at PLACE, in place of what it
# held.
#   type_address ADDRESS PLACE
type_address() {
    click "$3" "$2"
    # A masked editor keeps the old digits of a group that the new address
    # skips, and takes no typing after a click at its end: it is cleared,
    # which also puts the cursor at its start.
    xdotool key ctrl+a BackSpace
    xdotool type --delay 20 "$1"
}

# Waits for udhcpc to report itself bound to ADDRESS and for the status of
# the row at PLACE to turn dark green.
#   check_bound ADDRESS PLACE
check_bound() {
    wait_for 600 bound_to "$1" || fail "udhcpc was not bound to $1: $(cat "$work/events" "$work/udhcpc.log")"
    shift
    wait_for 100 status_shows green "$@" || fail "the row's status did not turn dark green"
}
bound_to() { grep -q "^bound $1 255.255.255.0\$" "$work/events" 2>/dev/null; }
# True when the status cell of the row at PLACE has text in COLOUR, within 8
# pixels of the row's middle line.
#   status_shows COLOUR PLACE
status_shows() { has_pixels "$1" "$4" $(($2 - 8)) "$table_right" $(($2 + 8)); }

# Sets ADDRESS, which the holder holds (links.sh hold), in the row at PLACE:
# the status must turn red, and the window must have found the holder's MAC
# for ADDRESS on lab0. Red alone could also be what was typed taken for no
# address at all, which the window never looks for on the link. (Had it
# offered ADDRESS, udhcpc would end bound with it and take no other.)
#   check_refused ADDRESS PLACE
check_refused() {
    type_address "$@"
    click $set_address
    wait_for 100 status_shows red "$2" "$3" "$4" "$5" || fail "the row's status did not turn red for $1"
    ip neigh show "$1" dev "$NETVANE_LAB_LINK0" | grep -q " lladdr $NETVANE_LAB_HOLDER_MAC " \
        || fail "the window did not find the holder of $1: $(ip neigh show dev "$NETVANE_LAB_LINK0")"
}

# Makes the holder (links.sh hold) hold ADDRESS and run dnsmasq there, as
# another DHCP server on lab0's segment, which offers addresses of its own
# from 150 up in ADDRESS's /24. Returns once dnsmasq listens on port 67.
#   start_other_server ADDRESS
start_other_server() {
    sh "$lab/links.sh" hold "$1/24"
    cat >"$work/dnsmasq.conf" <<EOF
port=0
interface=eth0
bind-interfaces
dhcp-range=${1%.*}.150,${1%.*}.199,255.255.255.0
no-ping
leasefile-ro
log-dhcp
log-facility=-
pid-file=
EOF
    # ip netns exec runs dnsmasq in its own process, so $other_server is
    # dnsmasq's.
    ip netns exec "$NETVANE_LAB_HOLDER" dnsmasq -k -C "$work/dnsmasq.conf" >"$work/dnsmasq.log" 2>&1 &
    other_server=$!
    wait_for 100 other_server_listens || fail "dnsmasq did not start: $(cat "$work/dnsmasq.log")"
}
other_server_listens() { ip netns exec "$NETVANE_LAB_HOLDER" ss -Hulpn 'sport = :67' | grep -q '"dnsmasq"'; }
# Stops dnsmasq; the holder keeps its addresses.
stop_other_server() {
    kill "$other_server"
    wait "$other_server" 2>/dev/null || true
    other_server=
}
# Whether the status bar names another DHCP server.
other_server_shown() { [ "$(pixels red $other_server_box | cut -d' ' -f1)" -ge "$other_server_text" ]; }
other_server_unnamed() { no_pixels red $other_server_box; }

# Disconnects: the port must be released and the table's rows hidden.
disconnect() {
    click $select_port
    wait_for 100 port_free || fail "port 67 is still bound after the disconnect: $(port_67)"
    wait_for 100 no_pixels blue $table || fail "the rows are still shown after the disconnect"
}

# The whole cycle with one real client, as the process named $1: scan,
# connect on lab0, udhcpc in client 1 shows up in row 0, $2 typed into it and
# set; udhcpc ends bound with $2 and the row turns dark green; disconnect.
# With $3, a third host holds that address on lab0's segment, so udhcpc runs
# on br0, and $3 is set first and must be refused.
#   serve_udhcpc NAME ADDRESS [HELD]
serve_udhcpc() {
    serve_first_udhcpc "$@"
    disconnect
}
# The same up to the bound client, still listening; the client's row is at
# $row.
serve_first_udhcpc() {
    connect_on_lab0 "$1"
    if [ -n "${3:-}" ]; then
        sh "$lab/links.sh" hold "$3/24"
        start_udhcpc br0
    else
        start_udhcpc
    fi
    row=$(find_next_row) || exit 1
    [ -z "${3:-}" ] || check_refused "$3" $row
    type_address "$2" $row
    click $set_address
    check_bound "$2" $row
    # The window asked at connect who else answers on the link; nobody did.
    other_server_unnamed || fail "the status bar names another DHCP server with none on the link"
}
