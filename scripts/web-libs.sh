#!/usr/bin/env bash
# The C libraries the browser edition needs and emscripten does not carry
# (zlib for replays, FreeType for text), compiled with emcc from Debian's own
# source packages into PREFIX. Does nothing when PREFIX is already complete.
#   web-libs.sh PREFIX [SOURCES]
#   web-libs.sh --fetch-sources SOURCES
# SOURCES holds the source packages as `apt-get source --download-only` leaves
# them (each .dsc with its tarballs); by default PREFIX/sources, filled from
# the archive when empty. A SOURCES given beside PREFIX is only read, never
# filled: the Debian package build, which may not download, passes its own.
set -euo pipefail
libs=(zlib freetype)

have_all() {  # every library's .dsc is in the folder
  local lib
  for lib in "${libs[@]}"; do
    compgen -G "$1/${lib}_*.dsc" >/dev/null || return 1
  done
}

fetch_sources() {  # folder
  mkdir -p "$1"
  have_all "$1" && return 0
  # apt-get source needs a deb-src entry for the archive apt already uses; one
  # is written beside it, with the same addresses, suites and key. Only the
  # main archive's: the security archive's mirror here carries no sources.
  if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
    echo "Adding Debian's source entries for the web edition's libraries"
    local SUDO=() list=/etc/apt/sources.list.d
    [ "$(id -u)" -ne 0 ] && SUDO=(sudo)
    if [ -f $list/debian.sources ]; then
      awk 'NF == 0 { exit } { print }' $list/debian.sources | sed 's/^Types:.*/Types: deb-src/' |
        "${SUDO[@]}" tee $list/kelvadrome-deb-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' |
        "${SUDO[@]}" tee $list/kelvadrome-deb-src.list >/dev/null
    fi
    "${SUDO[@]}" apt-get update -qq
  fi
  # apt checks each file against the archive's signed index as it downloads.
  (cd "$1" && apt-get source --download-only -qq "${libs[@]}" >apt-source.log 2>&1) || {
    cat "$1/apt-source.log" >&2
    echo "web-libs: apt-get source failed" >&2
    exit 1
  }
  rm -f "$1/apt-source.log"
}

if [ "$1" = "--fetch-sources" ]; then
  fetch_sources "$2"
  exit 0
fi

prefix="$(mkdir -p "$1" && cd "$1" && pwd)"
stamp="$prefix/.complete"
if [ $# -ge 2 ]; then
  sources="$(cd "$2" && pwd)"
  have_all "$sources" || {
    echo "web-libs: $sources lacks Debian's source packages of: ${libs[*]}" >&2
    echo "  fill it with: scripts/web-libs.sh --fetch-sources $sources" >&2
    exit 1
  }
else
  sources="$prefix/sources"
  fetch_sources "$sources"
fi
[ -f "$stamp" ] && exit 0

export NODE_PATH=/usr/share/nodejs  # emcc's JavaScript tools need node-acorn
work="$prefix/src"
rm -rf "$work" "$prefix/lib" "$prefix/include"
mkdir -p "$work"

# dpkg-source unpacks each package with Debian's patches applied, after
# checking every tarball against the checksums its .dsc lists.
for lib in "${libs[@]}"; do
  dsc=$(compgen -G "$sources/${lib}_*.dsc" | sort -V | tail -1)
  (cd "$work" && dpkg-source --no-copy -x "$dsc" >>"$work/dpkg-source.log" 2>&1) || {
    cat "$work/dpkg-source.log" >&2
    echo "web-libs: cannot unpack $dsc" >&2
    exit 1
  }
done
zlib_dir=$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -1)
ft_dir=$(find "$work" -maxdepth 1 -type d -name 'freetype-*' | head -1)

# The same strict floating point as the game itself, though neither library
# computes anything the simulation reads.
flags="-O2 -ffp-contract=off"

echo "Building zlib for the browser from $(basename "$zlib_dir")"
(cd "$zlib_dir" && CFLAGS="$flags" emconfigure ./configure --static --prefix="$prefix" >"$work/zlib.log" 2>&1 &&
  emmake make -j2 libz.a >>"$work/zlib.log" 2>&1 && emmake make install >>"$work/zlib.log" 2>&1) || {
  tail -20 "$work/zlib.log" >&2
  exit 1
}

# FreeType reads the game's TrueType fonts; PNG and shaping extras are left
# out, since the fonts need none of them. It takes the zlib above rather than
# its own copy, whose symbols would clash with it in one program.
echo "Building FreeType for the browser from $(basename "$ft_dir")"
(emcmake cmake -S "$ft_dir" -B "$work/ft-build" -DCMAKE_BUILD_TYPE=Release \
   -DCMAKE_C_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
   -DFT_REQUIRE_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
   -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
   -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >"$work/freetype.log" 2>&1 &&
 cmake --build "$work/ft-build" -j2 >>"$work/freetype.log" 2>&1 &&
 cmake --install "$work/ft-build" >>"$work/freetype.log" 2>&1) || {
  tail -20 "$work/freetype.log" >&2
  exit 1
}

rm -rf "$work"
touch "$stamp"
