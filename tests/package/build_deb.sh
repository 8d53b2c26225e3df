#!/bin/sh
# Test fixture: builds the Debian package from this build with its own CPack
# configuration into a fresh scratch folder and unpacks it into root/ there,
# the way dpkg would lay it out on a system.
#   build_deb.sh <cpack> <build dir> <scratch dir>
set -eu
cpack=$1 build=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/root"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    exit 1
}
set -- "$scratch"/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "expected exactly one .deb in $scratch, found: $*"
    exit 1
fi
dpkg-deb -x "$1" "$scratch/root"
echo "built and unpacked $1"
