#!/usr/bin/env python3
"""U-Boot under QEMU fetching a file of random bytes over TFTP with
`tftpwindowsize 16` from each server in turn, checked by its CRC-32. Runs in
the network lab's server namespace (bench/lab_with_tftp_servers.sh, which
names Debian's servers in TFTPD_HPA and ATFTPD); the guest sits on a bridge
of client 1's eth0 and a tap, in client 1's namespace. Not part of the
tests: a figure for the notes on boot firmware.

    lab_with_tftp_servers.sh python3 bench/uboot_tftp.py [MEGABYTES [ROUNDS]]
"""

import os
import socket
import subprocess
import sys
import tempfile
import time
import zlib

UBOOT = "/usr/lib/u-boot/qemu_arm/u-boot.bin"
SERVER = "198.18.0.1"
GUEST = "198.18.0.70"
WAIT = 120  # seconds at most for any one thing the guest is asked


def fail(what):
    sys.exit("uboot_tftp: " + what)


class Console:
    """The guest's serial console, through QEMU's unix socket."""

    def __init__(self, path):
        for _ in range(200):
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        else:
            fail("QEMU's console did not open")
        self.seen = b""

    def expect(self, text, seconds=WAIT):
        text = text.encode()
        end = time.monotonic() + seconds
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                fail("no %r from the guest; it said: %r" % (text, self.seen[-400:]))
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                fail("the guest's console closed")
            self.seen += data
        before, _, self.seen = self.seen.partition(text)
        return before.decode(errors="replace")

    def command(self, line, seconds=WAIT):
        # U-Boot echoes what it is sent; its answer is what comes after that.
        self.sock.sendall(line.encode() + b"\r")
        self.expect(line)
        return self.expect("\n=> ", seconds)


def port_held(held, seconds=10):
    """Waits until a socket of this namespace holds UDP port 69 (or none does)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open("/proc/net/udp") as table:
            ports = [line.split()[1] for line in table.readlines()[1:]]
        if any(p.endswith(":0045") for p in ports) == held:
            return True
        time.sleep(0.01)
    return False


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 32
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not (1 <= megabytes <= 128 and 1 <= rounds <= 20):
        fail("usage: uboot_tftp.py [MEGABYTES (1-128) [ROUNDS (1-20)]]")
    client = os.environ["NETVANE_LAB_CLIENT1"]
    servers = [
        ("tftpd-hpa", [os.environ["TFTPD_HPA"], "-L", "-s", "-a", SERVER + ":69"]),
        ("atftpd", [os.environ["ATFTPD"], "--daemon", "--no-fork", "--bind-address", SERVER,
                    "--port", "69", "--logfile", "/dev/null"]),
    ]
    if os.environ.get("NETVANE_TFTP"):
        servers.insert(0, ("NetVane", [os.environ["NETVANE_TFTP"], "lab0", SERVER]))

    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    content = os.urandom(megabytes << 20)
    with open(os.path.join(work, "bench.bin"), "wb") as f:
        f.write(content)
    os.chmod(os.path.join(work, "bench.bin"), 0o644)
    crc = "%08x" % zlib.crc32(content)

    def ip(*args):
        subprocess.run(["ip", "-n", client] + list(args), check=True)

    ip("link", "add", "bru0", "type", "bridge", "stp_state", "0", "forward_delay", "0")
    ip("link", "set", "eth0", "master", "bru0")
    ip("tuntap", "add", "tapu0", "mode", "tap")
    ip("link", "set", "tapu0", "master", "bru0")
    ip("link", "set", "tapu0", "up")
    ip("link", "set", "bru0", "up")
    console_path = os.path.join(work, "console")
    qemu = subprocess.Popen(
        ["ip", "netns", "exec", client, "qemu-system-arm", "-M", "virt", "-m", "256",
         "-accel", "tcg", "-nographic", "-monitor", "none", "-bios", UBOOT,
         "-serial", "unix:%s,server=on,wait=on" % console_path,
         "-netdev", "tap,id=n0,ifname=tapu0,script=no,downscript=no",
         "-device", "virtio-net-device,netdev=n0,mac=52:54:00:00:00:70"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = {name: [] for name, _ in servers}
    try:
        console = Console(console_path)
        console.expect("Hit any key")
        console.sock.sendall(b" ")
        console.expect("\n=> ")
        for setting in ("ipaddr " + GUEST, "netmask 255.255.255.0", "serverip " + SERVER,
                        "tftpwindowsize 16"):
            console.command("setenv " + setting)
        for r in range(rounds):
            for s in range(len(servers)):
                name, argv = servers[(s + r) % len(servers)]
                server = subprocess.Popen(argv + [work], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                try:
                    if not port_held(True):
                        fail(name + " did not take the TFTP port")
                    start = time.monotonic()
                    said = console.command("tftpboot ${kernel_addr_r} bench.bin")
                    took = time.monotonic() - start
                    if "Bytes transferred = %d" % len(content) not in said:
                        fail("%s: the fetch failed: %s" % (name, said[-400:]))
                    said = console.command("crc32 ${fileaddr} ${filesize}")
                    if crc not in said:
                        fail("%s: the file fetched is not the file served: %s" % (name, said))
                    times[name].append(took)
                finally:
                    server.terminate()
                    server.wait(10)
                if not port_held(False):
                    fail(name + " kept the TFTP port after it ended")
    finally:
        qemu.kill()
        qemu.wait(10)
    print("U-Boot 2023.01 under QEMU (TCG, virtio-net), tftpwindowsize 16, a %d MB file, "
          "%d rounds, each fetch checked by its CRC-32:" % (megabytes, rounds))
    for name, values in times.items():
        values.sort()
        print("  %-10s median %6.2f s   (%.2f to %.2f s)" % (
            name, values[len(values) // 2], values[0], values[-1]))


main()
