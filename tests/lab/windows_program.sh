#!/bin/sh
# The Windows program from its zip, used as a Windows user uses it: under
# Wine, in a real window on an X server of its own, clicked and typed into
# with xdotool. First another DHCP server, dnsmasq on a third host on lab0's
# segment, answers the window's question at connect: the window must name it
# in red at the right of its status bar, and forget it at the disconnect.
# With dnsmasq stopped, it scans again, connects on lab0, sees a real udhcpc
# in client 1 in row 0 and is given an address for it that the third host
# holds: it must find that host (neighbours_win.cpp) and refuse the address.
# Then it is given a free one and sends it; udhcpc must end bound with that
# address, the row's status must turn dark green and no other server may be
# named. Then lab0 is pulled out and plugged back as a new interface under
# its name, and then its address is removed and added again: each time the
# window must say that its link is away, then listen again by itself, and
# udhcpc asking again must be bound with the address typed before, without a
# click. Then it disconnects and the window is closed. All that in a Chinese
# Windows; then the program is started in a Chinese and in an English one,
# each shown and closed: it must load Qt's Chinese texts from the zip in the
# one, and write its own in English in the other. The address acknowledged
# first must by then be remembered in devices.csv, in the folder where Qt
# keeps a Windows program's settings (%LOCALAPPDATA%\netvane) in the test's
# Wine prefix. Last, the program is started with a list and settings put
# there as an operator keeps them: client 1 known by another address and a
# name, offered at once; udhcpc must end bound with that address with
# nothing typed into its row and set not pressed. The settings name a boot
# folder by its Windows name and the list the device's boot file: the
# reply must give this machine as the next server and that file, and the
# device, with its address, must fetch the file whole by TFTP (tftp-hpa,
# and atftp with a window) while a name leading out of the folder and an
# absolute Windows path are refused.
#
#   netlab.sh sh windows_program.sh netvane-VERSION-windows-x86_64.zip
#
# The window cannot be read through an accessibility bus under Wine, so it
# is driven and looked at as drive.sh does.
set -eu
zip=$1
lab=$(cd "$(dirname "$0")" && pwd)
address=198.18.0.77 held=198.18.0.88 other=198.18.0.2
wineserver=/usr/lib/wine/wineserver

. "$lab/drive.sh"
on_cleanup() { WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true; }

/usr/bin/python3 -m zipfile -e "$zip" "$work/unpacked"
exe=$(find "$work/unpacked" -name netvane.exe)
[ -n "$exe" ] || fail "no netvane.exe in $zip"
start_xvfb

# A Wine prefix of this test's own, made by wine.sh as the other Windows tests
# make theirs. Its wineserver starts here, in the lab's server namespace, so
# the program's sockets are made there too.
export WINEPREFIX="$work/prefix"
# Wine takes the Windows locale from LC_ALL's name (LANG only where this
# system has that locale); C would be an English Windows.
export LC_ALL=zh_CN.UTF-8

# Qt's AppConfigLocation on Windows, as this prefix's Windows names it and
# where it lies here; a new prefix holds no list yet.
config_windows="$(sh "$lab/../wine.sh" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')\\netvane"
config=$(sh "$lab/../wine.sh" winepath -u "$config_windows" | tr -d '\r')
[ -n "$config" ] || fail "Wine gave no folder for $config_windows"
[ ! -e "$config/devices.csv" ] || fail "a new prefix already has $config/devices.csv"

# Starts the program by the command after $1 and waits for its window; its
# output goes to $work/$1.log, its exit code to $work/$1.exit.
start_program() {
    name=$1
    shift
    (
        status=0
        "$@" >"$work/$name.log" 2>&1 || status=$?
        echo "$status" >"$work/$name.exit"
    ) &
    program=$!
    find_window
}
# Closes the window that start_program waited for, as a user does; the
# program must end with 0.
close_program() {
    xdotool key --window "$window" alt+F4
    wait_for 300 test -s "$work/$1.exit" || fail "the program ($1) did not end when its window was closed"
    [ "$(cat "$work/$1.exit")" = 0 ] \
        || fail "the program ($1) ended with $(cat "$work/$1.exit"): $(cat -v "$work/$1.log")"
    program=
}

# start /wait ends with the program's own exit code. The loader's status may
# differ: wineserver kills a process with SIGKILL when its exit takes more
# than a second, which a loaded machine can make it take.
start_program program sh "$lab/../wine.sh" start /wait /unix "$exe"

# Another server is on the link before the window connects. It is stopped
# before udhcpc runs, which would otherwise take whichever offer came first.
start_other_server "$other"
connect_on_lab0 netvane.exe
wait_for 300 other_server_shown || fail "the status bar did not name another DHCP server" \
    "(red pixels: $(pixels red $other_server_box)); dnsmasq: $(cat "$work/dnsmasq.log")"
disconnect
wait_for 100 other_server_unnamed || fail "another DHCP server is still named after the disconnect"
stop_other_server

# The link goes away, as $1 says (the adapter pulled, or its address
# removed), and comes back. The program's socket is bound to the address, so
# it must be a new one then: under Wine an old one tied to lab0 would still
# hear it after its address came back, but one tied to the lab0 that was
# pulled out hears nothing more.
follow_link() {
    connected=$(steady labels)
    socket=$(socket_67)
    [ -n "$socket" ] || fail "no socket holds port 67 before the $1 goes: $(port_67)"
    served=$(bound_count)
    change_link "$1" away
    wait_for 100 shows_away "$connected" || fail "the window did not say that lab0 is away ($1)"
    change_link "$1" back
    wait_for 100 shows_connected "$connected" || fail "the window did not listen again ($1)"
    wait_for 200 bound_on_lab0 netvane.exe || fail "port 67 is not bound on lab0 again ($1): $(port_67)"
    [ "$(socket_67)" != "$socket" ] || fail "port 67 was not bound again after the $1 came back"
    start_udhcpc br0
    wait_for 600 bound_more_than "$served" \
        || fail "udhcpc was not bound to $address again ($1): $(cat "$work/events" "$work/udhcpc.log")"
    # The row was kept as it was.
    status_shows green $row || fail "the row's status is not dark green after the $1 came back"
}
change_link() {
    case $1 in
        adapter) sh "$lab/links.sh" "$([ "$2" = away ] && echo unplug || echo plug)" "$NETVANE_LAB_LINK0" ;;
        address) ip addr "$([ "$2" = away ] && echo del || echo add)" "$NETVANE_LAB_ADDRESS0/24" \
            broadcast + dev "$NETVANE_LAB_LINK0" ;;
    esac
}
# The two labels below the table in one picture: how many black pixels the
# one that says "监听设备..." has, and what pixels.py reads of the other.
labels() {
    picture || return 1
    echo "$(/usr/bin/python3 "$lab/pixels.py" "$work/window.xwd" black $listen_label_box | cut -d' ' -f1)" \
        "$(/usr/bin/python3 "$lab/pixels.py" "$work/window.xwd" black $display_label_box)"
}
# The same from two pictures in a row that agree, so that a picture taken
# while the window paints counts for nothing; else it fails.
painted_labels() {
    first=$(labels) && second=$(labels) && [ "$first" = "$second" ] && echo "$first"
}
# Away: the window no longer says it listens, and says something else of its
# link. Connected: both labels as they were.
shows_away() {
    seen=$(painted_labels) && [ "${seen%% *}" -eq 0 ] && [ "${seen#* }" != "${1#* }" ]
}
shows_connected() { seen=$(painted_labels) && [ "$seen" = "$1" ]; }
# The inode of the socket that holds port 67.
socket_67() { ss -Hulpne 'sport = :67' | sed -n 's/.* ino:\([0-9]*\).*/\1/p'; }
bound_count() { grep -c "^bound $address 255.255.255.0\$" "$work/events" || true; }
bound_more_than() { [ "$(bound_count)" -gt "$1" ]; }

# The address a device is given in devices.csv, read back from the file; the
# header must name the columns in the order this reads them.
listed_address() {
    sed '1s/^\xef\xbb\xbf//' "$config/devices.csv" 2>/dev/null | tr -d '\r' \
        | awk -F, -v mac="$1" 'NR == 1 { named = $0 == "mac,ip,netmask,name,bootfile" }
            named && NR > 1 && toupper($1) == toupper(mac) { print $2 }'
}
listed() { [ "$(listed_address "$1")" = "$2" ]; }
client1_mac=02:00:00:00:01:01

serve_first_udhcpc netvane.exe "$address" "$held"
# Remembered as it was acknowledged, as the settings' default has it.
wait_for 100 listed "$client1_mac" "$address" \
    || fail "$config/devices.csv does not give $client1_mac $address: " \
        "$(cat -v "$config/devices.csv" 2>&1); lists in the prefix: $(find "$WINEPREFIX/" -name devices.csv)"
follow_link adapter
follow_link address
disconnect

close_program program

# The program started in the Windows locale $1 (as LC_ALL names it), as a
# user starts it, shown and closed again. Sets $shown to the extent of the
# scan button's text, "COUNT MINX MINY MAXX MAXY" of its black pixels; its log
# is $work/$1.log.
show_in() {
    start_program "$1" env LC_ALL="$1" QT_ASSUME_STDERR_HAS_CONSOLE=1 sh "$lab/../wine.sh" "$exe"
    wait_for 100 has_pixels black $check_port_box_edges || fail "the scan button shows no text in $1"
    shown=$(steady_pixels black $check_port_box_edges)
    close_program "$1"
}
check_port_box_edges=$(echo $check_port_box | awk '{ print $1, $2, $1 + $3, $2 + $4 }')
width() { echo "$1" | awk '{ print $4 - $2 + 1 }'; }
show_in zh_CN.UTF-8
chinese=$shown
grep -aq '^Qt translation: ".*/translations/qtbase_zh_CN.qm"' "$work/zh_CN.UTF-8.log" \
    || fail "the program in Chinese did not load Qt's Chinese texts: $(cat -v "$work/zh_CN.UTF-8.log")"
show_in en_US.UTF-8
english=$shown
grep -aq '^translation: "en"' "$work/en_US.UTF-8.log" \
    || fail "the program in English did not load its English texts: $(cat -v "$work/en_US.UTF-8.log")"
# "Scan" is less than half as wide as "检测可用端口".
[ "$(($(width "$english") * 2))" -lt "$(width "$chinese")" ] \
    || fail "the scan button's text is as wide in English ($english) as in Chinese ($chinese)"

# An operator's own list and settings, as Notepad saves them (UTF-8 with a
# byte-order mark, CRLF), in place of what the program wrote; known is an
# address nothing above was given. Client 1 boots from the network: its
# entry names a boot file in a subfolder of the boot folder, with a
# backslash as PXE ROMs write them. (Not a Chinese name: this system lacks
# the zh_CN locale, and Wine then names no file with one.) The folder is
# where Wine puts this test's work folder, by the Windows name Wine gives
# it, its backslashes doubled as QSettings writes them. Beside the folder
# lies a file that must never be served.
known=198.18.0.66
boot_file='pxe\netvane.0'
mkdir -p "$work/boot/pxe"
head -c 300000 /dev/urandom >"$work/boot/pxe/netvane.0"
echo "not to be served" >"$work/secret"
boot_folder=$(sh "$lab/../wine.sh" winepath -w "$work/boot" | tr -d '\r')
secret_windows=$(sh "$lab/../wine.sh" winepath -w "$work/secret" | tr -d '\r')
case $boot_folder in [A-Za-z]:\\*) ;; *) fail "Wine gave no Windows name for $work/boot: $boot_folder" ;; esac
printf '\357\273\277mac,ip,netmask,name,bootfile\r\n%s,%s,255.255.255.0,测试台一号,%s\r\n' \
    "$client1_mac" "$known" "$boot_file" >"$config/devices.csv"
printf '[knownDevices]\r\nofferAtOnce=true\r\n[boot]\r\nfolder=%s\r\n' \
    "$(printf '%s' "$boot_folder" | sed 's/\\/\\\\/g')" >"$config/netvane.conf"
port_69() { ss -Hulpn 'sport = :69'; }
tftp_on_lab0() { port_69 | grep -q "%$NETVANE_LAB_LINK0:69 .*\"netvane.exe\""; }
tftp_free() { [ -z "$(port_69)" ]; }
start_program known sh "$lab/../wine.sh" start /wait /unix "$exe"
connect_on_lab0 netvane.exe
# The window serves the boot folder by TFTP while it listens: port 69 on
# lab0, by the program itself.
wait_for 100 tftp_on_lab0 || fail "port 69 is not bound on $NETVANE_LAB_LINK0 by netvane.exe: $(port_69)"
# udhcpc asks for options 66 and 67, as a PXE ROM does.
start_udhcpc br0 -O tftp -O bootfile
row=$(find_next_row) || exit 1
check_bound "$known" $row
# The reply named this machine's address on lab0 as the next server and the
# TFTP server (option 66), and the device's boot file in the file field and
# in option 67.
[ "$(cat "$work/bootreply")" = "$(printf '%s\n' "$NETVANE_LAB_ADDRESS0" "$boot_file" \
    "$NETVANE_LAB_ADDRESS0" "$boot_file")" ] \
    || fail "the reply did not name $NETVANE_LAB_ADDRESS0 and $boot_file: $(cat -v "$work/bootreply")"
next_server=$(sed -n 1p "$work/bootreply")

# The device takes the address it was given, as a booting one does, and
# fetches by TFTP from the next server. A name that leads out of the boot
# folder, and the secret's absolute Windows name, are refused with TFTP's
# access violation (so the server answered, and said no) and nothing is
# fetched; the row then tells the failure in red.
ip -n "$NETVANE_LAB_CLIENT1" addr add "$known/24" dev br0
in_client() { ip netns exec "$NETVANE_LAB_CLIENT1" timeout 60 "$@" >>"$work/tftp.log" 2>&1; }
tftp_hpa_get() { in_client tftp -m octet "$next_server" -c get "$1" "$2"; }
atftp_get() { in_client atftp "$@" -l "$work/fetched" "$next_server"; }
# tftp-hpa takes a name with a colon for HOST:FILE, so atftp asks for the
# Windows name.
refused() {
    : >"$work/tftp.log"
    rm -f "$work/fetched"
    if [ "$1" = tftp-hpa ]; then tftp_hpa_get "$2" "$work/fetched"; else atftp_get -g -r "$2"; fi || true
    grep -q "$3" "$work/tftp.log" \
        || fail "the request for $2 was not refused as an access violation: $(cat -v "$work/tftp.log")"
    [ ! -s "$work/fetched" ] || fail "the request for $2 fetched $(wc -c <"$work/fetched") bytes"
}
refused tftp-hpa ../secret 'Error code 2: Access violation'
refused atftp "$secret_windows" '<Access violation>'
wait_for 100 status_shows red $row || fail "the row's status did not turn red for a refused request"
# The boot file, fetched whole, byte for byte as it lies in the boot folder:
# by tftp-hpa with 512-byte blocks one at a time, by the name as the reply
# gave it, then by atftp with a window of 8 blocks (RFC 7440), by the name
# with a slash. The row then tells the file fetched, in dark green again.
fetched() {
    cmp "$work/boot/pxe/netvane.0" "$work/fetched" >>"$work/tftp.log" 2>&1 \
        || fail "$1 did not fetch $boot_file as it is in the boot folder: $(cat -v "$work/tftp.log")"
}
: >"$work/tftp.log"
rm -f "$work/fetched"
tftp_hpa_get "$boot_file" "$work/fetched" || true
fetched tftp-hpa
wait_for 100 status_shows green $row || fail "the row's status did not turn dark green for the fetched file"
rm -f "$work/fetched"
atftp_get --option "windowsize 8" -g -r pxe/netvane.0 || true
fetched "atftp with windowsize 8"
disconnect
wait_for 100 tftp_free || fail "port 69 is still bound after the disconnect: $(port_69)"
close_program known

# printf, since echo would take the folder's backslashes for escapes.
printf '%s\n' "ok: $other named as another DHCP server, $held refused and udhcpc bound to $address by the Windows program under Wine, also after lab0 was plugged back and its address added again; Qt's Chinese texts loaded in Chinese, the English texts in English; $address remembered in $config_windows\\devices.csv, and udhcpc bound to $known from there at once, its boot file fetched whole by tftp-hpa and atftp from $boot_folder and requests outside it refused"
