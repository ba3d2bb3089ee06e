#!/bin/sh
# Builds NetVane for 64-bit Windows and its zip, and runs the Windows tests
# under Wine: the zip's contents, the program's resources, the tests that
# need no network, and the program itself in the network lab.
#
#   tools/windows.sh [test]     "test" also runs the tests
#
# Qt for Windows is built once (tools/windows-qt.sh) and kept outside the
# clone. The zip is build/windows/netvane-VERSION-windows-x86_64.zip.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh windows
NETVANE_WINDOWS_QT=$(tools/windows-qt.sh)
export NETVANE_WINDOWS_QT
# A build folder keeps the toolchain it was first configured with, whatever
# its cache says later; one made with another Qt starts afresh.
stamp=build/windows/windows-qt-prefix
if [ -d build/windows ] && [ "$(cat "$stamp" 2>/dev/null)" != "$NETVANE_WINDOWS_QT" ]; then
    rm -rf build/windows
fi
cmake --preset windows
echo "$NETVANE_WINDOWS_QT" >"$stamp"
cmake --build --preset windows
if [ "${1:-}" = test ]; then
    ctest --preset windows
fi
