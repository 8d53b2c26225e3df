#!/usr/bin/env bash
# Regenerates the pictures in docs/screenshots (the README shows them, and
# the software-centre entry points at them) by playing the real game on a
# virtual X display: the main menu, a game of each mode, the hi-score page
# and both results panels.
#   scripts/screenshots.sh [build folder]    (default: build/, as ./run.sh uses)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
build="${1:-$here/build}"

./scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target kv_screenshots -j"$(nproc)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$build/tests/package/kv_screenshots" "$tmp"

out=docs/screenshots
mkdir -p "$out"
shots="menu coins duality arcade hiscores tryagain newbest"
for shot in $shots; do
  # No time stamps or other text chunks, so an unchanged picture is an
  # unchanged file.
  convert "$tmp/$shot.png" -strip -define png:exclude-chunks=date,time "$out/$shot.png"
done
echo "Updated $out: $shots"
