#!/bin/sh
# Installs, from Debian 12's packages, what building and running NetVane
# needs ("run"), or that plus what its tests need ("test"), what building
# and testing the Windows program needs ("windows", part of "test"), what
# building the Debian package needs ("package"), or that plus what testing
# it and the Qt 6.8 build need ("package-test", part of "test"),
# what the benchmark needs ("bench") or what taking the README's picture of the
# window needs ("screenshot").
set -eu

# Qt's Linguist tools build the translations; Qt's own translations carry the
# line editors' context menu into the operator's language.
run_packages="cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n fonts-wqy-microhei"
# windres and the host's cpp compile the Windows resources; python3 checks them;
# desktop-file-validate, appstreamcli and man check what is installed; clang and its runtime build
# the libFuzzer targets; iproute2 makes the network lab, in which the real
# DHCP clients udhcpc, dhclient and dhcpcd (which probes the address it is
# given with ARP) and the BOOTP client bootpc ask for their addresses and
# dnsmasq is the benchmark's yardstick (its test only checks that it runs);
# QEMU runs boot firmware on a lab link, booted from dnsmasq and from
# NetVane: iPXE as the PC's network card ROM, U-Boot for ARM boards (and
# u-boot-tools' mkimage for the images their boot commands take), and klibc-utils
# has the initramfs's DHCP client, ipconfig; the TFTP clients tftp-hpa,
# atftp and curl fetch the boot files.
# The Windows program: MinGW-w64 builds it and the Qt it links (from Debian's
# qt6-base source, which dpkg-dev unpacks), pefile reads what it holds, Wine
# runs it, in the lab under Xvfb, clicked by xdotool and looked at with xwd,
# beside dnsmasq as another DHCP server on the link, and the clients tftp-hpa
# and atftp fetch from its TFTP server.
windows_packages="$run_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    mingw-w64-tools mingw-w64-x86-64-dev dpkg-dev xz-utils python3 python3-pefile wine64
    util-linux iproute2 udhcpc dnsmasq-base xvfb xdotool x11-apps tftp-hpa atftp"
# The Debian package: debhelper builds it, and dpkg-buildpackage wants
# build-essential, which dpkg-dev only recommends; lintian, appstreamcli,
# desktop-file-validate and man check it, debootstrap makes the Debian trees
# it is installed into (and the Debian 13 tree that builds with Qt 6.8), and
# the installed program is driven in the lab as the Windows one is; pgrep
# finds the installed netvane-serve under the chroot that starts it.
package_packages="$run_packages git debhelper dpkg-dev build-essential"
package_test_packages="$package_packages lintian appstream desktop-file-utils man-db
    debootstrap util-linux libcap2-bin iproute2 udhcpc python3 xvfb xdotool x11-apps procps"
# The benchmark's TFTP part runs tftpd-hpa and atftpd unpacked from their
# packages, not installed (tools/tftp-servers.sh), so it installs the
# libraries they link, and fetches from them and from NetVane with the
# clients atftp (which asks for a window) and tftp-hpa.
tftp_bench_packages="libwrap0 libpcre2-8-0 atftp tftp-hpa"
test_packages="$windows_packages $package_test_packages binutils-mingw-w64-x86-64 cpp desktop-file-utils clang libclang-rt-14-dev
    isc-dhcp-client dhcpcd-base bootpc libcap2-bin dnsmasq-base $tftp_bench_packages curl
    qemu-system-x86 ipxe-qemu qemu-system-arm u-boot-qemu u-boot-tools klibc-utils"
bench_packages="$run_packages python3 iproute2 util-linux dnsmasq-base $tftp_bench_packages"

case "${1:-}" in
    run) packages=$run_packages ;;
    test) packages=$test_packages ;;
    windows) packages=$windows_packages ;;
    bench) packages=$bench_packages ;;
    package) packages=$package_packages ;;
    package-test) packages=$package_test_packages ;;
    screenshot) packages="$run_packages xvfb xauth x11-apps x11-utils imagemagick" ;;
    *) echo "usage: $0 run|test|windows|package|package-test|bench|screenshot" >&2; exit 2 ;;
esac

missing=
for package in $(printf '%s\n' $packages | awk '!seen[$0]++'); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    # A fresh machine may have no sudo: say what root has to run instead.
    {
        echo "install-deps.sh: these Debian packages are missing:$missing"
        echo "install-deps.sh: installing them needs root, and there is no sudo here. As root (su -), run:"
        echo "    apt-get update && apt-get install -y --no-install-recommends$missing"
        echo "install-deps.sh: then start what you ran again."
    } >&2
    exit 1
fi
echo "install-deps.sh: installing from Debian's packages:$missing"
$as_root apt-get update -qq
# sudo resets the environment, so the variable goes in through env, after it.
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
