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
# A build folder made with another Qt keeps its toolchain; start it afresh.
if [ -f build/windows/CMakeCache.txt ] \
    && ! grep -q "^CMAKE_TOOLCHAIN_FILE:.*=$NETVANE_WINDOWS_QT/" build/windows/CMakeCache.txt; then
    rm -rf build/windows
fi
cmake --preset windows
cmake --build --preset windows
if [ "${1:-}" = test ]; then
    ctest --preset windows
fi
