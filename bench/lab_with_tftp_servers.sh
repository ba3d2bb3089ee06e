#!/bin/sh
# Runs COMMAND inside the network lab (tests/lab/netlab.sh) with Debian's
# TFTP servers at hand: tools/tftp-servers.sh unpacks them first, out here,
# since the lab's namespaces have no way to Debian's mirror, and COMMAND
# finds them in TFTPD_HPA and ATFTPD.
#
#   lab_with_tftp_servers.sh COMMAND [ARG...]
set -eu
root=$(dirname "$0")/..
# Without root the lab skips, or fails under CI, before anything is fetched.
if [ "$(id -u)" -eq 0 ]; then
    servers=$(sh "$root/tools/tftp-servers.sh")
    eval "$servers"
    export TFTPD_HPA ATFTPD
fi
exec sh "$root/tests/lab/netlab.sh" "$@"
