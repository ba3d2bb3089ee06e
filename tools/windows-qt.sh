#!/bin/sh
# Builds Qt for 64-bit Windows from Debian's own qt6-base source package, with
# Debian's MinGW-w64, and keeps it in a cache folder outside the clone. The
# installed Qt of the same version serves as host Qt (moc, rcc, uic).
#
#   tools/windows-qt.sh                  prints the prefix of the Windows Qt
#   tools/windows-qt.sh sources [VERSION]
#                                        prints where apt fetches the qt6-base
#                                        source of VERSION (by default the host
#                                        Qt's) from, downloading only the lists
#
# The folder's name carries a key made of the Qt version, the configure
# options, the toolchain file, the MinGW compiler's version and what the
# prefix keeps of the source; a folder that is complete is reused, and a
# change of any of them builds a new one. Besides Qt, the prefix keeps the
# licence texts of the very source it was built from, for the Windows zip:
# licenses/ holds Qt's LICENSES folder and, from src and util, each
# qt_attribution.json with the licence files beside it; licenses/SOURCE
# names the source package and its version. The cache lives in
# $NETVANE_CACHE, by default ~/.cache/netvane. The first build takes about
# 5 minutes on 15 cores, some 55 CPU-minutes in all.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${NETVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/netvane}

# apt with a private list of deb-src entries, its own package lists and its
# own cache under DIR, so that the machine's apt configuration stays as it
# is. The entries name the repositories that apt is set up with here, as
# tools/mirror.sh reads them from debian.sources or a one-line sources.list.
# apt downloads as its sandbox user (_apt by default), who could not reach
# DIR under a private home: downloads run as the user who runs this script,
# who owns DIR.
private_apt_lists() {  # DIR
    mkdir -p "$1/lists/partial" "$1/sources" "$1/cache/archives/partial"
    repositories=$("$root/tools/mirror.sh")
    echo "$repositories" | awk '{ print "deb-src", $1, $2, $3 }' >"$1/sources/debian-src.list"
    private_apt "$1" update -qq
}
private_apt() {  # DIR APT-GET-ARGUMENT...
    apt_dir=$1
    shift
    apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources" \
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" \
        -o "APT::Sandbox::User=$(id -un)" "$@"
}

# The source must be the host Qt's own version: the cross build runs its tools.
host_qt_version() { dpkg-query -W -f='${Version}' qt6-base-dev; }

case "${1:-}" in
"") ;;
sources)
    version=${2:-$(host_qt_version)}
    mkdir -p "$cache"
    apt_dir=$(mktemp -d "$cache/sources.XXXXXX")
    trap 'rm -rf "$apt_dir"' EXIT
    private_apt_lists "$apt_dir"
    private_apt "$apt_dir" source -qq --print-uris --only-source "qt6-base=$version"
    exit 0
    ;;
*)
    echo "usage: $0 [sources [VERSION]]" >&2
    exit 2
    ;;
esac

version=$(host_qt_version)
upstream=${version%%+*}

# Core, Gui, Widgets, Network and Test with the windows and offscreen platform
# plugins, the Windows styles and the image plugins; what the program does not
# use is left out. wintab is not in Debian's source, hence no tablet events.
# Without zstd, resources must not be compressed with it (the host's rcc
# does by default; the project's are stored uncompressed).
options="-release -shared -xplatform win32-g++ -qt-host-path /usr
 -nomake tests -nomake examples
 -no-opengl -no-dbus -no-openssl -no-icu -no-zstd
 -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion
 -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
 -no-feature-vulkan -no-feature-tabletevent -no-feature-androiddeployqt
 -no-feature-ssl -no-feature-schannel -no-feature-jpeg"

# What the prefix keeps of the source besides the build.
keep_licences() {  # SOURCE-FOLDER
    mkdir -p "$prefix/licenses"
    (cd "$1" && cp -R LICENSES "$prefix/licenses/" \
        && find src util -type f \( -name qt_attribution.json -o -name '*LICEN[CS]E*' -o -name 'COPYING*' \) \
            -exec cp --parents -t "$prefix/licenses" {} +)
    built=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)
    [ "$built" = "$version" ] \
        || { echo "windows-qt.sh: the source is qt6-base $built, not $version" >&2; exit 1; }
    echo "qt6-base $built" >"$prefix/licenses/SOURCE"
}

# What the build is made from: the source, the options, the toolchain, the
# compiler it names, and what is kept of the source (keep_licences, as this
# file writes it).
compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
kept=$(sed -n '/^keep_licences() {/,/^}/p' "$root/tools/windows-qt.sh")
key=$( (echo "$version"; echo "$options"; cat "$toolchain"; echo "$compiler"; echo "$kept") \
    | sha256sum | cut -c1-12)
prefix=$cache/qt-$upstream-windows-x86_64-$key

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then  # built by another run while this one waited
    echo "$prefix"
    exit 0
fi

work=$cache/work-$key
echo "windows-qt.sh: building Qt $upstream for Windows into $prefix (logs in $work)" >&2
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
# Qt's own CMake files name the toolchain file they were built with; the copy
# in the prefix keeps them working wherever the clone is.
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"

private_apt_lists "$work/apt"
(cd "$work" && private_apt "$work/apt" source -qq --only-source "qt6-base=$version" >source.log 2>&1) \
    || { tail -n 20 "$work/source.log" >&2; exit 1; }
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
[ -n "$src" ] || { echo "windows-qt.sh: no qt6-base source in $work" >&2; exit 1; }
keep_licences "$src"

mkdir -p "$work/build"
cd "$work/build"
# Qt's configure script breaks on a space in the path it is called by (it
# splits its own dirname), so it is called by a relative one that has none.
# shellcheck disable=SC2086
"../${src##*/}/configure" -prefix "$prefix" $options -- \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1 \
    || { tail -n 40 configure.log >&2; exit 1; }
cmake --build . --parallel >build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
cmake --install . >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }

cd "$cache"
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
