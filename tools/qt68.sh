#!/bin/sh
# Builds NetVane with Qt 6.8 (Debian 13's) in a minimal Debian 13 tree, with
# the default preset, and runs every test that needs no network lab there.
# A configure or build warning fails it, as an error would. Runs as root.
#
#   tools/qt68.sh [build|test]     both by default; "test" after a "build"
#
# The tree is made once and kept outside the clone (tools/debian-tree.sh);
# the build is made in a throw-away layer above it (build/qt68), from a copy
# of the files that git tracks.
#
# Stages: build and test run on the host; --copy runs on the host with the
# overlay mounted (tools/in-tree.sh) and copies the source into it; --build
# and --test run chrooted in the overlay.
set -eu
cd "$(dirname "$0")/.."
layer=build/qt68

# What the build and the tests without the lab need besides Qt: Python for
# the resource check, windres and cpp for the resources, the validators of
# the installed menu entry, metainfo and manual page, and the CJK font that
# the texts are measured in.
tree() {
    tools/debian-tree.sh trixie cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools \
        qt6-tools-dev qt6-l10n-tools python3 binutils-mingw-w64-x86-64 cpp desktop-file-utils appstream man-db fonts-wqy-microhei
}

case "${1:-}" in
"")
    sh tools/qt68.sh build
    exec sh tools/qt68.sh test
    ;;
build)
    tools/install-deps.sh package-test
    exec tools/in-tree.sh "$(tree)" "$layer" sh tools/qt68.sh --copy
    ;;
test)
    [ -f "$layer/upper/src/build/default/CTestTestfile.cmake" ] \
        || { echo "qt68.sh: no build in $layer; run tools/qt68.sh build first" >&2; exit 1; }
    exec tools/in-tree.sh --keep "$(tree)" "$layer" chroot "$layer/root" sh /src/tools/qt68.sh --test
    ;;
--copy)
    mkdir "$TREE_ROOT/src"
    git ls-files -z | xargs -0 cp --parents -t "$TREE_ROOT/src"
    exec chroot "$TREE_ROOT" sh /src/tools/qt68.sh --build
    ;;
--build)
    echo "Qt $(dpkg-query -W -f='${Version}' qt6-base-dev)"
    { cmake --preset default && cmake --build --preset default; } >build.log 2>&1 \
        || { tail -n 40 build.log; exit 1; }
    if grep -i 'warning' build.log; then
        echo "FAIL: the build with Qt 6.8 warns"
        exit 1
    fi
    exit 0
    ;;
--test)
    exec ctest --preset default --label-exclude lab
    ;;
esac
echo "usage: $0 [build|test]" >&2
exit 2
