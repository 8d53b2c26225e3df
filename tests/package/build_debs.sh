#!/bin/sh
# Test fixture: builds the Debian packages the way a packager would, with
# dpkg-buildpackage in a clean checkout of the source tree's tracked files,
# and unpacks the four packages into root/ as dpkg would lay them out.
#   build_debs.sh <source dir> <scratch dir>
set -eu
source=$1 scratch=$2

rm -rf "$scratch"
mkdir -p "$scratch/src" "$scratch/root"

# Tracked files as they are now, committed or not; untracked files and build
# folders stay behind, so a file missing from git breaks this build too.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    rev=$(git -C "$source" stash create)
    git -C "$source" archive "${rev:-HEAD}" | tar -x -C "$scratch/src"
else
    tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -x -C "$scratch/src"
fi

# The browser edition's libraries come from Debian's source packages inside
# the tree, as a packager would put them there. They are fetched once, beside
# the scratch folder, and copied in for every build.
sources=$(dirname -- "$scratch")/web-sources
"$source/scripts/web-libs.sh" --fetch-sources "$sources"
mkdir -p "$scratch/src/debian/web-sources"
cp -- "$sources"/* "$scratch/src/debian/web-sources/"

# A compiler cache, where there is one, spares the shared machine a rebuild.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export DEB_BUILD_OPTIONS="parallel=${KV_PACKAGE_JOBS:-2}"
if ! (cd "$scratch/src" && dpkg-buildpackage -b -us -uc) >"$scratch/build.log" 2>&1; then
    tail -n 60 "$scratch/build.log"
    exit 1
fi

for deb in "$scratch"/kelvadrome_*.deb "$scratch"/kelvadrome-data_*.deb "$scratch"/kelvadrome-server_*.deb \
           "$scratch"/kelvadrome-web_*.deb; do
    if [ ! -f "$deb" ]; then
        echo "dpkg-buildpackage made no $deb"
        ls "$scratch"
        exit 1
    fi
    dpkg-deb -x "$deb" "$scratch/root"
    echo "built and unpacked $deb"
done

# The fonts are links into the font packages the data depends on. They are
# installed on this machine; the scratch root borrows their files so that the
# unpacked game finds what an installed one would.
for link in "$scratch"/root/usr/share/games/kelvadrome/fonts/*; do
    target=$(readlink -m -- "$link")
    if [ ! -e "$target" ]; then
        system_path=/${target#"$scratch/root/"}
        mkdir -p "$(dirname -- "$target")"
        ln -s "$system_path" "$target"
    fi
done
