#!/bin/sh
# Fetches Debian's two TFTP servers, tftpd-hpa and atftpd, the benchmark's
# yardsticks, and unpacks them into a cache folder outside the clone, without
# installing them: their maintainer scripts would start the servers in this
# machine's own network, and the two packages conflict. Prints the path of
# each server program, one per line, as a shell assignment:
#
#   TFTPD_HPA=/root/.cache/netvane/tftp-servers-.../usr/sbin/in.tftpd
#   ATFTPD=/root/.cache/netvane/tftp-servers-.../usr/sbin/atftpd
#
# so that `eval "$(tools/tftp-servers.sh)"` sets them. A folder unpacked
# before for the same versions is used again. The libraries they link
# (libwrap0, libpcre2-8-0) are ordinary packages that tools/install-deps.sh
# installs with the benchmark's and the tests' packages; apt must know the
# packages (apt-get update, which install-deps.sh runs when it installs).
set -eu

packages="tftpd-hpa atftpd"
versions=
for package in $packages; do
    version=$(apt-cache policy "$package" | awk '/Candidate:/ { print $2 }')
    case "$version" in
        "" | "(none)")
            echo "tftp-servers.sh: apt knows no package $package; run apt-get update first" >&2
            exit 1 ;;
    esac
    versions="$versions $package=$version"
done
# The versions, with the characters a file name should not hold made plain.
key=$(echo "$versions" | sed 's/^ //; s/=/_/g; s/ /-/g; s/[^A-Za-z0-9._+-]/_/g')
cache=${NETVANE_CACHE:-$HOME/.cache/netvane}
folder=$cache/tftp-servers-$key

if [ ! -f "$folder/complete" ]; then
    mkdir -p "$cache"
    # Unpacked beside the final folder and moved there whole, so that a run
    # stopped half-way never leaves a folder that looks complete.
    work=$(mktemp -d "$cache/tftp-servers-new.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (
        cd "$work"
        # As root, apt hands a download to its _apt user, who cannot write
        # into a folder under root's home; the download is checked against
        # apt's signed lists all the same.
        sandbox=
        [ "$(id -u)" -ne 0 ] || sandbox="-o APT::Sandbox::User=root"
        for pair in $versions; do
            # shellcheck disable=SC2086
            apt-get download -q $sandbox "$pair" >/dev/null
        done
    )
    for deb in "$work"/*.deb; do
        dpkg-deb -x "$deb" "$work/root"
    done
    : >"$work/root/complete"
    # A run stopped half-way may have left an incomplete folder; a run beside
    # this one may have just completed it (then mv -T refuses).
    [ -f "$folder/complete" ] || rm -rf "$folder"
    mv -T "$work/root" "$folder" 2>/dev/null || [ -f "$folder/complete" ]
fi

for program in "$folder/usr/sbin/in.tftpd" "$folder/usr/sbin/atftpd"; do
    [ -x "$program" ] || { echo "tftp-servers.sh: $program is missing" >&2; exit 1; }
done
echo "TFTPD_HPA=$folder/usr/sbin/in.tftpd"
echo "ATFTPD=$folder/usr/sbin/atftpd"
