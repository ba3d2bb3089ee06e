#!/usr/bin/env python3
"""The DHCP client's end of a lab link, for tests to drive line by line.

usage: peer.py IFACE [--lifetime SECONDS]

Binds UDP port 68 on IFACE (which needs no IPv4 address) and reads commands
from standard input:
  send HEX [PORT]  broadcast the datagram HEX to 255.255.255.255:PORT (67)
  quit             stop
It runs on one CPU, so that what it sends arrives in order. It prints "ready" once bound, "sent N" after the Nth send, and
"recv ADDRESS PORT HEX" for every datagram that arrives on port 68. It stops
by itself at the end of standard input or after --lifetime seconds.
"""

import argparse
import os
import select
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("iface")
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, args.iface.encode())
    sock.bind(("0.0.0.0", 68))
    out = sys.stdout
    print("ready", file=out, flush=True)

    deadline = time.monotonic() + args.lifetime
    sent = 0
    pending = b""
    stdin = sys.stdin.buffer.raw
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        readable, _, _ = select.select([sock, stdin], [], [], left)
        if sock in readable:
            data, (address, port) = sock.recvfrom(65535)
            print(f"recv {address} {port} {data.hex()}", file=out, flush=True)
        if stdin in readable:
            chunk = os.read(stdin.fileno(), 65536)
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode().split()
                if not words:
                    continue
                if words[0] == "quit":
                    return
                if words[0] == "send" and len(words) in (2, 3):
                    port = int(words[2]) if len(words) == 3 else 67
                    sock.sendto(bytes.fromhex(words[1]), ("255.255.255.255", port))
                    sent += 1
                    print(f"sent {sent}", file=out, flush=True)
                else:
                    print(f"error: {line.decode()}", file=out, flush=True)


if __name__ == "__main__":
    main()
