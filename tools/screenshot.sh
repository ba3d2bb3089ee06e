#!/bin/sh
# Takes the README's picture of the window at work: NetVane runs in the
# network lab under a virtual X server (with the CJK font, so that the
# Chinese texts render), listens on lab0 and serves three devices, driven by
# mouse and keys as tests/lab/drive.sh drives it: a real udhcpc, which gets
# its address (dark green), a device that was offered one and asks no more
# (black), and one whose typed address is refused (red). Writes
# docs/screenshot.png. The lab needs root (through sudo otherwise).
#
# Stages: without an argument it runs on the host (dependencies, the build,
# then the lab through sudo); --in-lab runs as root in the network lab's
# server namespace (tests/lab/netlab.sh), where it starts and drives the program.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" != --in-lab ]; then
    tools/install-deps.sh screenshot
    cmake --preset default >/dev/null
    cmake --build --preset default --target netvane
    mkdir -p docs
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo sh tests/lab/netlab.sh sh tools/screenshot.sh --in-lab
    echo "wrote docs/screenshot.png"
    exit 0
fi

lab=$PWD/tests/lab
. "$lab/drive.sh"

# A DISCOVER from hardware address 02:00:00:00:be:$1 that no client follows up.
discover() {
    /usr/bin/python3 -c '
import sys
mac = bytes.fromhex("020000" "00be" + sys.argv[1])
header = bytes([1, 1, 6, 0]) + bytes.fromhex("5e1f00" + sys.argv[1]) + bytes(20) + mac + bytes(10 + 192)
print("send", (header + bytes.fromhex("63825363" "350101" "ff")).hex())
print("quit")' "$1" | ip netns exec "$NETVANE_LAB_CLIENT1" /usr/bin/python3 "$lab/peer.py" eth0 >/dev/null
}

start_xvfb
LC_ALL=C.UTF-8 build/default/netvane >"$work/program.log" 2>&1 &
program=$!
find_window
connect_on_lab0 netvane

start_udhcpc
acknowledged=$(find_next_row) || exit 1
type_address 198.18.0.50 $acknowledged
discover 02
offered=$(find_next_row $acknowledged) || exit 1
type_address 198.18.0.51 $offered
discover 03
refused=$(find_next_row $offered) || exit 1
type_address 198.18.0.300 $refused
click $set_address

check_bound 198.18.0.50 $acknowledged
wait_for 100 status_shows red $refused || fail "the refused address's status did not turn red"
# The click on the set-address button took the focus from the editors, so
# no blinking caret is in the picture.
picture
convert "xwd:$work/window.xwd" docs/screenshot.png
