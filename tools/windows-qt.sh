#!/bin/sh
# Builds Qt for 64-bit Windows from Debian's own qt6-base source package, with
# Debian's MinGW-w64, and keeps it in a cache folder outside the clone. The
# installed Qt of the same version serves as host Qt (moc, rcc, uic).
#
#   tools/windows-qt.sh        prints the prefix of the Windows Qt
#
# The folder's name carries a key made of the Qt version, the configure
# options, the toolchain file and the MinGW compiler's version; a folder that
# is complete is reused, and a change of any of them builds a new one. The cache lives in
# $NETVANE_CACHE, by default ~/.cache/netvane. The first build takes about
# 6 minutes on 15 cores, some 65 CPU-minutes in all.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# The source must be the host Qt's own version: the cross build runs its tools.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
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

# What the build is made from: the source, the options, the toolchain and
# the compiler it names.
compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
key=$( (echo "$version"; echo "$options"; cat "$toolchain"; echo "$compiler") | sha256sum | cut -c1-12)
cache=${NETVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/netvane}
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
mkdir -p "$work/apt/lists/partial" "$work/apt/sources" "$prefix"
# Qt's own CMake files name the toolchain file they were built with; the copy
# in the prefix keeps them working wherever the clone is.
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"

# The source comes from the mirror that apt is set up with, through a private
# list of deb-src entries, so that the machine's apt configuration stays as it is.
sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$work/apt/sources/debian-src.sources"
apt_private="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$work/apt/sources
 -o Dir::State::Lists=$work/apt/lists -o Dir::Cache=$work/apt/cache -o APT::Sandbox::User=$(id -un)"
# shellcheck disable=SC2086
apt-get $apt_private update -qq
mkdir -p "$work/apt/cache/archives/partial"
# shellcheck disable=SC2086
(cd "$work" && apt-get $apt_private source -qq --only-source "qt6-base=$version" >source.log 2>&1) \
    || { tail -n 20 "$work/source.log" >&2; exit 1; }
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
[ -n "$src" ] || { echo "windows-qt.sh: no qt6-base source in $work" >&2; exit 1; }

mkdir -p "$work/build"
cd "$work/build"
# shellcheck disable=SC2086
"$src/configure" -prefix "$prefix" $options -- \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1 \
    || { tail -n 40 configure.log >&2; exit 1; }
cmake --build . --parallel >build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }
cmake --install . >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }

cd "$cache"
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
