#!/usr/bin/python3
"""A TFTP client that misbehaves on purpose, for the lab's TFTP tests.

    tftpclient.py SERVER FILE [--option NAME VALUE]... [--acks N]
                  [--stranger] [--requests N] [--quiet SECONDS]

Sends a read request for FILE (octet, with the options) to SERVER:69 and
prints one line for each packet that comes back: "OACK name=value ...",
"DATA block length" or "ERROR code message". It sends N acknowledgments (of
the OACK, as ACK 0, and of the last block of each window; without --acks as
many as it takes) and then goes silent, as a client that stopped answering; it ends after the last block's ACK, or once
nothing came for --quiet seconds (2.5 by default), and in any case after a
minute. With --stranger, once the first block came, a socket of another
port sends the transfer's port an ACK of a block yet to come and an ERROR,
which the server must ignore, and says what came back to it ("STRANGER n
answers"). With --requests N, N sockets each send the request once and
never acknowledge anything; each prints the first packet it got, with its
number ("3: DATA 1 512"), or "3: nothing".
"""

import argparse
import select
import socket
import struct
import sys
import time

ACK, DATA, ERROR, OACK = 4, 3, 5, 6
DEADLINE = 60.0


def request(name, options):
    fields = [name.encode("latin-1"), b"octet"]
    for option, value in options:
        fields += [option.encode(), value.encode()]
    return struct.pack("!H", 1) + b"".join(field + b"\0" for field in fields)


def describe(packet):
    if len(packet) < 4:
        return "SHORT %d" % len(packet)
    opcode, number = struct.unpack("!HH", packet[:4])
    if opcode == DATA:
        return "DATA %d %d" % (number, len(packet) - 4)
    if opcode == ERROR:
        return "ERROR %d %s" % (number, packet[4:].split(b"\0")[0].decode("latin-1"))
    if opcode == OACK:
        fields = packet[2:].split(b"\0")[:-1]
        pairs = zip(fields[0::2], fields[1::2])
        return "OACK " + " ".join("%s=%s" % (n.decode(), v.decode()) for n, v in pairs)
    return "OPCODE %d" % opcode


def udp(bound_to):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((bound_to, 0))
    return s


def many(args):
    sockets = [udp("0.0.0.0") for _ in range(args.requests)]
    for s in sockets:
        s.sendto(request(args.file, args.option), (args.server, 69))
    first = {}
    end = time.monotonic() + DEADLINE
    while len(first) < len(sockets) and time.monotonic() < end:
        ready, _, _ = select.select(sockets, [], [], args.quiet)
        if not ready:
            break
        for s in ready:
            packet = s.recv(65536)
            first.setdefault(s, describe(packet))
    for i, s in enumerate(sockets):
        print("%d: %s" % (i, first.get(s, "nothing")), flush=True)


def one(args):
    s = udp("0.0.0.0")
    s.sendto(request(args.file, args.option), (args.server, 69))
    expected = 1
    block_size = 512
    window = 1
    acks = 0
    stranger_told = False
    stranger = None
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        ready, _, _ = select.select([s], [], [], args.quiet)
        if not ready:
            break
        packet, peer = s.recvfrom(65536)
        line = describe(packet)
        print(line, flush=True)
        if line.startswith("ERROR"):
            break
        opcode, number = struct.unpack("!HH", packet[:4])
        if opcode == OACK:
            for field in line.split()[1:]:
                name, value = field.split("=")
                if name == "blksize":
                    block_size = int(value)
                elif name == "windowsize":
                    window = int(value)
            if args.acks is None or acks < args.acks:
                s.sendto(struct.pack("!HH", ACK, 0), peer)
                acks += 1
            continue
        if opcode != DATA or number != expected & 0xFFFF:
            continue
        if args.stranger and not stranger_told:
            stranger_told = True
            stranger = udp("0.0.0.0")
            stranger.sendto(struct.pack("!HH", ACK, number + 5), peer)
            stranger.sendto(struct.pack("!HH", ERROR, 0) + b"from a stranger\0", peer)
        last = len(packet) - 4 < block_size
        if args.acks is not None and acks >= args.acks:
            continue
        expected += 1
        # The last block of a window is acknowledged, and the last of all.
        if number % window == 0 or last:
            s.sendto(struct.pack("!HH", ACK, number), peer)
            acks += 1
        if last:
            break
    if stranger is not None:
        answers = 0
        while select.select([stranger], [], [], 0.5)[0]:
            stranger.recv(65536)
            answers += 1
        print("STRANGER %d answers" % answers, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("file")
    parser.add_argument("--option", nargs=2, action="append", default=[])
    parser.add_argument("--acks", type=int)
    parser.add_argument("--stranger", action="store_true")
    parser.add_argument("--requests", type=int)
    parser.add_argument("--quiet", type=float, default=2.5)
    args = parser.parse_args()
    if args.requests:
        many(args)
    else:
        one(args)


if __name__ == "__main__":
    sys.exit(main())
