#!/bin/sh
# Plugs a client link of the network lab in, or pulls it out, as a cable or a
# USB adapter would: lab0 joins the server to eth0 of client 1, lab1 to eth0
# of client 2. A link plugged back is a new interface under the old name,
# with the old hardware and IPv4 addresses. netlab.sh makes the lab with it,
# and passes on the namespaces' names and the links' names and addresses
# that it reads.
#
#   links.sh plug|unplug lab0|lab1
#   links.sh hold ADDRESS/PREFIX
#   links.sh unhold
#   links.sh guest 1|2 TAP
#
# hold puts a third host on lab0's segment that holds ADDRESS: client 1's
# end becomes bridge br0, with eth0 and a veth to eth0 of the holder's
# namespace as its ports, and the holder answers ARP for ADDRESS with a MAC
# of its own. br0 keeps client 1's MAC, so client 1 still looks the same
# device, but its programs then run on br0: a bridge port takes no IP traffic
# itself. Holding another address adds it to the holder; a lab0 plugged back
# joins the bridge again. unhold takes the bridge and the holder's link away,
# and client 1's programs run on eth0 again.
#
# guest puts a tap for a QEMU guest on the client's segment: the client's end
# becomes bridge br0 with eth0 and TAP as its ports (another guest adds its
# own tap). This br0 has a MAC of its own, 02:00:00:00:0N:fe, so that nothing
# the bridge itself sends looks like it came from the client's eth0 or the
# guest.
set -eu
: "${NETVANE_LAB_SERVER:?links.sh runs inside tests/lab/netlab.sh}"

usage() {
    echo "usage: $0 plug|unplug $NETVANE_LAB_LINK0|$NETVANE_LAB_LINK1" >&2
    echo "       $0 hold ADDRESS/PREFIX" >&2
    echo "       $0 unhold" >&2
    echo "       $0 guest 1|2 TAP" >&2
    exit 2
}

if [ "${1:-}" = unhold ]; then
    # The bridge lets eth0 go as it is deleted; the veth pair goes as a whole.
    ip -n "$NETVANE_LAB_CLIENT1" link delete br0 2>/dev/null || true
    ip -n "$NETVANE_LAB_CLIENT1" link delete hold0 2>/dev/null || true
    exit 0
fi

# Waits until the link in the namespace reports itself up (5 s at most).
wait_up() {
    tries=0
    until ip -n "$1" -br link show "$2" | grep -q ' UP '; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "FAIL: $2 did not come up" >&2; exit 1; }
        sleep 0.05
    done
}

if [ "${1:-}" = guest ]; then
    case "${2:-}" in
        1) client=$NETVANE_LAB_CLIENT1 ;;
        2) client=$NETVANE_LAB_CLIENT2 ;;
        *) usage ;;
    esac
    [ -n "${3:-}" ] || usage
    if ! ip -n "$client" link show br0 >/dev/null 2>&1; then
        ip -n "$client" link add br0 address "02:00:00:00:0$2:fe" type bridge stp_state 0 \
            forward_delay 0
        ip -n "$client" link set eth0 master br0
        ip -n "$client" link set br0 up
    fi
    # QEMU opens the tap by its name; until then it has no carrier.
    ip -n "$client" tuntap add "$3" mode tap
    ip -n "$client" link set "$3" master br0
    ip -n "$client" link set "$3" up
    wait_up "$client" br0
    exit 0
fi

if [ "${1:-}" = hold ]; then
    case "${2:-}" in */*) ;; *) usage ;; esac
    client=$NETVANE_LAB_CLIENT1 holder=$NETVANE_LAB_HOLDER
    if ! ip -n "$client" link show br0 >/dev/null 2>&1; then
        # Without STP the ports forward at once.
        ip -n "$client" link add br0 address 02:00:00:00:01:01 type bridge stp_state 0 \
            forward_delay 0
        ip -n "$client" link set eth0 master br0
        ip -n "$client" link add hold0 type veth peer name eth0 netns "$holder" \
            address "$NETVANE_LAB_HOLDER_MAC"
        ip -n "$client" link set hold0 master br0
        ip -n "$client" link set hold0 up
        ip -n "$holder" link set eth0 up
        ip -n "$client" link set br0 up
        # The bridge reports itself up about a second later; a client started
        # before that waits for a carrier first (5 s at most).
        tries=0
        until ip -n "$client" -br link show br0 | grep -q ' UP ' \
            && ip -n "$holder" -br link show eth0 | grep -q ' UP '; do
            tries=$((tries + 1))
            [ "$tries" -le 100 ] || { echo "FAIL: br0 did not come up" >&2; exit 1; }
            sleep 0.05
        done
    fi
    ip -n "$holder" addr add "$2" dev eth0
    exit 0
fi

case "${2:-}" in
    "$NETVANE_LAB_LINK0")
        client=$NETVANE_LAB_CLIENT1 mac=01
        addresses="$NETVANE_LAB_ADDRESS0 $NETVANE_LAB_SECOND_ADDRESS0" ;;
    "$NETVANE_LAB_LINK1")
        client=$NETVANE_LAB_CLIENT2 mac=02 addresses=$NETVANE_LAB_ADDRESS1 ;;
    *) usage ;;
esac
link=$2 server=$NETVANE_LAB_SERVER

case "$1" in
    plug)
        ip link add "$link" netns "$server" address "02:00:00:00:00:$mac" type veth \
            peer name eth0 netns "$client" address "02:00:00:00:$mac:01"
        for address in $addresses; do
            ip -n "$server" addr add "$address/24" broadcast + dev "$link"
        done
        if ip -n "$client" link show br0 >/dev/null 2>&1; then
            ip -n "$client" link set eth0 master br0
        fi
        ip -n "$server" link set "$link" up
        ip -n "$client" link set eth0 up ;;
    unplug)
        # The veth pair goes as a whole: eth0 of the client goes with it (and
        # leaves br0, if it was a port of it).
        ip -n "$server" link delete "$link" ;;
    *) usage ;;
esac
