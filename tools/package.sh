#!/bin/sh
# Builds the Debian package build/package/netvane_VERSION_ARCH.deb with
# dpkg-buildpackage, from a copy of the files that git tracks (as they are
# in the working tree), so that no build folder or stray file of the clone
# goes into it.
#
#   tools/package.sh [test]     "test" also runs the package's tests (as root),
#                               and builds it as a new user would on a fresh
#                               Debian 12 machine (tests/package/fresh_build.sh)
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = test ]; then tools/install-deps.sh package-test; else tools/install-deps.sh package; fi

version=$(sed -n 's/^project(NetVane VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
[ "$version" = "$packaged" ] \
    || { echo "package.sh: CMakeLists.txt says $version, debian/changelog $packaged" >&2; exit 1; }

out=build/package
source=$out/netvane-$version
rm -rf "$out"
mkdir -p "$source"
git ls-files -z | xargs -0 cp --parents -t "$source"
(cd "$source" && dpkg-buildpackage -b -us -uc >../build.log 2>&1) \
    || { tail -n 40 "$out/build.log" >&2; exit 1; }
deb=$out/netvane_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "package.sh: built $deb"

if [ "${1:-}" = test ]; then
    sh tests/package/check_package.sh "$deb"
    sh tests/package/installed.sh "$deb"
    sh tests/package/fresh_build.sh
fi
