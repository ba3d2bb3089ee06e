#!/bin/sh
# Prints the Debian repositories that apt is set up with, as apt itself
# reads them: from the deb822 debian.sources file or from a one-line
# sources.list alike. Needs the package lists (apt-get update) once.
#
#   tools/mirror.sh            every repository, a line "URI SUITE COMPONENT"
#   tools/mirror.sh archive    the URI of the main archive alone: the one that
#                              serves this machine's own suite
set -eu
repositories=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' | sort -u)
if [ -z "$repositories" ]; then
    echo "mirror.sh: apt knows no repository; run apt-get update as root first" >&2
    exit 1
fi
case "${1:-}" in
"")
    echo "$repositories"
    ;;
archive)
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    uri=$(echo "$repositories" | awk -v suite="$suite" '$2 == suite { print $1; exit }')
    [ -n "$uri" ] || { echo "mirror.sh: no repository serves $suite" >&2; exit 1; }
    echo "${uri%/}"
    ;;
*)
    echo "usage: $0 [archive]" >&2
    exit 2
    ;;
esac
