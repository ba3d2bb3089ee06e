#!/bin/sh
# Takes the README's picture of the window: starts NetVane under a virtual
# X server (with a CJK font, so that the Chinese texts render) and writes
# docs/screenshot.png. Nothing is clicked; the program only shows its window.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh screenshot
cmake --preset default >/dev/null
cmake --build --preset default --target netvane
mkdir -p docs

xvfb-run -a -s "-screen 0 800x600x24" sh -c '
    build/default/netvane & program=$!
    trap "kill $program 2>/dev/null" EXIT
    tries=0
    until xwininfo -name NetVane >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || { echo "the window did not appear" >&2; exit 1; }
        sleep 0.1
    done
    sleep 1 # let the first paint finish
    xwd -silent -name NetVane | convert xwd:- docs/screenshot.png
'
echo "wrote docs/screenshot.png"
