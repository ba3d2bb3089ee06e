#!/bin/sh
# Plugs a client link of the network lab in, or pulls it out, as a cable or a
# USB adapter would: lab0 joins the server to eth0 of client 1, lab1 to eth0
# of client 2. A link plugged back is a new interface under the old name,
# with the old hardware and IPv4 addresses. netlab.sh makes the lab with it,
# and passes on the namespaces' names and the links' names and addresses
# that it reads.
#
#   links.sh plug|unplug lab0|lab1
set -eu
: "${NETVANE_LAB_SERVER:?links.sh runs inside tests/lab/netlab.sh}"

case "${2:-}" in
    "$NETVANE_LAB_LINK0")
        client=$NETVANE_LAB_CLIENT1 mac=01
        addresses="$NETVANE_LAB_ADDRESS0 $NETVANE_LAB_SECOND_ADDRESS0" ;;
    "$NETVANE_LAB_LINK1")
        client=$NETVANE_LAB_CLIENT2 mac=02 addresses=$NETVANE_LAB_ADDRESS1 ;;
    *) echo "usage: $0 plug|unplug $NETVANE_LAB_LINK0|$NETVANE_LAB_LINK1" >&2; exit 2 ;;
esac
link=$2 server=$NETVANE_LAB_SERVER

case "$1" in
    plug)
        ip link add "$link" netns "$server" address "02:00:00:00:00:$mac" type veth \
            peer name eth0 netns "$client" address "02:00:00:00:$mac:01"
        for address in $addresses; do
            ip -n "$server" addr add "$address/24" broadcast + dev "$link"
        done
        ip -n "$server" link set "$link" up
        ip -n "$client" link set eth0 up ;;
    unplug)
        # The veth pair goes as a whole: eth0 of the client goes with it.
        ip -n "$server" link delete "$link" ;;
    *) echo "usage: $0 plug|unplug $NETVANE_LAB_LINK0|$NETVANE_LAB_LINK1" >&2; exit 2 ;;
esac
