#!/bin/sh
# Runs a Windows program under Wine, as the Windows build's tests do.
#
#   wine.sh PROGRAM.exe [ARG...]
#
# WINEPREFIX names the Wine prefix, which is made on first use;
# NETVANE_WINE_DLLS holds the folders (colon-separated) where the program's
# DLLs are found, as Windows would find them on its PATH.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko for .NET and HTML: nothing here needs them, and their
# installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || { echo "FAIL: $wine not found; install wine64"; exit 1; }

prefix_ready() { [ -f "$WINEPREFIX/.netvane-ready" ]; }
if ! prefix_ready; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if ! prefix_ready; then
            "$wine" wineboot -i >/dev/null 2>&1
            # Wine's default dialog font draws the text of a line edit
            # invisibly; any font with the Chinese texts shows it.
            "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
                /v "MS Shell Dlg" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
            "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
                /v "MS Shell Dlg 2" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
            "$wineserver" -w
            touch "$WINEPREFIX/.netvane-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

# Wine hands QT_ variables to Windows programs only as WINEQT_ ones, so that
# the settings of this system's Qt do not leak into them; these are the test's.
for variable in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
    eval "export WINE$variable=\"\$$variable\""
done

# Wine reads the search path as Windows folders; Z: is the root of this system.
path=
old_ifs=$IFS
IFS=:
for folder in ${NETVANE_WINE_DLLS:-}; do
    path="$path${path:+;}Z:$(printf '%s' "$folder" | tr / '\\')"
done
IFS=$old_ifs
export WINEPATH="$path"
exec "$wine" "$@"
