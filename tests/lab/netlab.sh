#!/bin/sh
# The network lab: runs COMMAND inside a server network namespace that this
# script creates, wired to two client namespaces by veth pairs, and removes
# all of it again however COMMAND ends. Nothing is attached to the host's own
# interfaces, so no datagram of a test can leave this machine.
#
#   netlab.sh COMMAND [ARG...]
#
# Server namespace (where COMMAND runs):
#   lo       up
#   lab0     198.18.0.1/24 and 198.18.10.1/24, veth to eth0 of client 1
#   lab1     198.19.0.1/24, veth to eth0 of client 2
#   lab6     up, IPv6 only (2001:db8::1/64)
#   labdown  198.18.20.1/24, down
# (lab6 and labdown are veth ends too; their peers sit unused in a fourth
# namespace, since this kernel may lack dummy interfaces.)
# Client namespaces: eth0 up with no IPv4 address, as a DHCP client starts.
# Holder namespace: empty until `links.sh hold ADDRESS/PREFIX` bridges its
# eth0 (02:00:00:00:03:01) into client 1's end of lab0, as a third host on
# that segment holding ADDRESS.
# COMMAND gets the namespaces' names in NETVANE_LAB_SERVER, NETVANE_LAB_CLIENT1,
# NETVANE_LAB_CLIENT2 and NETVANE_LAB_HOLDER (run a program there with
# `ip netns exec NAME ...`), the holder's MAC in NETVANE_LAB_HOLDER_MAC,
# and the client links' names and server addresses in NETVANE_LAB_LINK0 (lab0),
# NETVANE_LAB_ADDRESS0 and NETVANE_LAB_SECOND_ADDRESS0 (its two addresses),
# NETVANE_LAB_LINK1 (lab1) and NETVANE_LAB_ADDRESS1; tests/lab/labsupport.h
# names the same for the C++ tests. links.sh pulls lab0 or lab1 out and plugs
# it back, and puts the holder on lab0's segment.
#
# Without root it skips (exit 77); under CI (CI=true) a skip is a failure.
# It needs the ip command (iproute2) and names it when it is missing.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: the network lab needs root to create network namespaces, and CI must run it"
        exit 1
    fi
    echo "SKIP: the network lab needs root to create network namespaces"
    exit 77
fi
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
# A machine that has only NetVane's package may lack it.
command -v ip >/dev/null 2>&1 || {
    echo "netlab.sh: the lab makes its namespaces with the ip command, from Debian's iproute2;" >&2
    echo "netlab.sh: install it as root: apt-get install iproute2" >&2
    exit 1
}

remove_namespace() {
    # Processes left in a namespace (a DHCP client, say) would keep it alive.
    ip netns pids "$1" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
    ip netns delete "$1" 2>/dev/null || true
}

# A run that was killed outright leaves its namespaces behind; their names
# carry the pid of the script that made them. (ip complains about a
# namespace that another run is deleting while it lists them.)
for ns in $(ip netns list 2>/dev/null | awk '/^nvlab-[0-9]+-/ { print $1 }'); do
    pid=${ns#nvlab-}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || remove_namespace "$ns"
done

run="nvlab-$$-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
server=$run-s client1=$run-c1 client2=$run-c2 spare=$run-x holder=$run-h
cleanup() {
    for ns in "$server" "$client1" "$client2" "$spare" "$holder"; do remove_namespace "$ns"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

for ns in "$server" "$client1" "$client2" "$spare" "$holder"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
done

export NETVANE_LAB_SERVER="$server" NETVANE_LAB_CLIENT1="$client1" NETVANE_LAB_CLIENT2="$client2" \
    NETVANE_LAB_HOLDER="$holder" NETVANE_LAB_HOLDER_MAC=02:00:00:00:03:01
export NETVANE_LAB_LINK0=lab0 NETVANE_LAB_ADDRESS0=198.18.0.1 NETVANE_LAB_SECOND_ADDRESS0=198.18.10.1 \
    NETVANE_LAB_LINK1=lab1 NETVANE_LAB_ADDRESS1=198.19.0.1
lab=$(dirname "$0")
sh "$lab/links.sh" plug "$NETVANE_LAB_LINK0"
sh "$lab/links.sh" plug "$NETVANE_LAB_LINK1"
ip link add lab6 netns "$server" address 02:00:00:00:00:06 type veth peer name eth6 netns "$spare"
ip link add labdown netns "$server" address 02:00:00:00:00:07 type veth \
    peer name ethdown netns "$spare"
ip -n "$server" addr add 2001:db8::1/64 dev lab6 nodad
ip -n "$server" addr add 198.18.20.1/24 broadcast + dev labdown
ip -n "$server" link set lab6 up

# Let the links come up before the first datagram is sent (5 s at most).
tries=0
until ip -n "$server" -br link show "$NETVANE_LAB_LINK0" | grep -q ' UP ' \
    && ip -n "$server" -br link show "$NETVANE_LAB_LINK1" | grep -q ' UP '; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "FAIL: the lab's links did not come up"; exit 1; }
    sleep 0.05
done

status=0
ip netns exec "$server" "$@" || status=$?
exit "$status"
