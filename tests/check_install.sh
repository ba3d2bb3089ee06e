#!/bin/sh
# Checks what a Linux desktop needs from an installed NetVane: the program
# and its bind helper, its menu entry, the themed icons, the AppStream metainfo and the manual
# page, and netvane-serve, the same without a window, with its manual page. Either installs the build into a scratch prefix first, or checks a
# prefix that holds it already (the Debian package's /usr, say).
# usage: check_install.sh CMAKE BUILD_DIR PREFIX
#        check_install.sh --installed PREFIX
set -eu
if [ "$1" = --installed ]; then
    prefix=$2
else
    cmake=$1 build=$2 prefix=$3
    rm -rf "$prefix"
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null
fi

fail() { echo "FAIL: $*"; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 not found; install $2"; }

[ -x "$prefix/bin/netvane" ] || fail "bin/netvane is not installed"
[ -x "$prefix/bin/netvane-serve" ] || fail "bin/netvane-serve is not installed"
# The window finds its bind helper here, from its own folder.
helper="$prefix/libexec/netvane/netvane-bind"
[ -x "$helper" ] || fail "libexec/netvane/netvane-bind is not installed"
# It links the C library alone, found where the system keeps it: nothing
# else is loaded with its capability, and no run path (whose empty entries
# are the working directory) looks anywhere else.
need readelf binutils
needed=$(readelf -d "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = libc.so.6 ] || fail "netvane-bind links $(echo $needed)"
! readelf -d "$helper" | grep -q '(R\(UN\)\?PATH)' || fail "netvane-bind has a run path"
desktop="$prefix/share/applications/netvane.desktop"
[ -f "$desktop" ] || fail "netvane.desktop is not installed"
need desktop-file-validate desktop-file-utils
desktop-file-validate "$desktop" || fail "netvane.desktop does not validate"
grep -qx 'Exec=netvane' "$desktop" || fail "the entry does not start netvane"
grep -qx 'Icon=netvane' "$desktop" || fail "the entry does not name the netvane icon"
# English, and in Chinese for a Chinese desktop.
grep -q '^Comment=[A-Z]' "$desktop" || fail "the entry has no English comment"
grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "the entry has no Chinese comment"

for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/netvane.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # PNG signature, then the IHDR width as a big-endian 32-bit number at offset 16
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    width=$(od -An -tu1 -j16 -N4 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [ "$width" = "$size" ] || fail "$png is $width pixels wide"
done

metainfo="$prefix/share/metainfo/org.netvane.NetVane.metainfo.xml"
[ -f "$metainfo" ] || fail "the metainfo is not installed"
need appstreamcli appstream
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "the metainfo does not validate: $report"
for wanted in '<project_license>MIT</project_license>' '<launchable type="desktop-id">netvane.desktop</launchable>' \
    '<content_rating type="oars-1.1"/>' 'screenshot.png</image>' '<summary xml:lang="zh_CN">'; do
    grep -qF "$wanted" "$metainfo" || fail "the metainfo lacks $wanted"
done

# Warnings of the formatter fail a manual page, as lintian's manual page check does.
check_man() {
    man=$(find "$prefix/share/man/man1" -name "$1.1*" 2>/dev/null | head -n 1)
    [ -n "$man" ] || fail "the manual page $1(1) is not installed"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $1(1) has formatting warnings: $warnings"
}
check_man netvane
check_man netvane-serve
echo "ok: program, bind helper, desktop entry, 7 icon sizes, metainfo, netvane-serve and both manual pages installed under $prefix"
