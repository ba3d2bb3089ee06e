#!/bin/sh
# Installs the build into a scratch prefix and checks what a Linux desktop
# needs from it: the program, its menu entry and the themed icons.
# usage: check_install.sh CMAKE BUILD_DIR PREFIX
set -eu
cmake=$1 build=$2 prefix=$3
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }

[ -x "$prefix/bin/netvane" ] || fail "bin/netvane is not installed"
desktop="$prefix/share/applications/netvane.desktop"
[ -f "$desktop" ] || fail "netvane.desktop is not installed"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate not found; install desktop-file-utils"
desktop-file-validate "$desktop" || fail "netvane.desktop does not validate"
grep -qx 'Exec=netvane' "$desktop" || fail "the entry does not start netvane"
grep -qx 'Icon=netvane' "$desktop" || fail "the entry does not name the netvane icon"

for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/netvane.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # PNG signature, then the IHDR width as a big-endian 32-bit number at offset 16
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    width=$(od -An -tu1 -j16 -N4 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [ "$width" = "$size" ] || fail "$png is $width pixels wide"
done
echo "ok: program, desktop entry and 7 icon sizes installed under $prefix"
