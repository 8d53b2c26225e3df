#!/usr/bin/env bash
# Installs what is missing for playing, builds the game, its data and the
# score server, and plays through the same launcher an install has:
#   ./run.sh        full screen
#   ./run.sh f      in a window (also --window; ./run.sh --help lists the rest)
# Scores are kept in the per-user folder, so they survive `rm -rf build`.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

./scripts/install-deps.sh play
# Tests are left to ./test.sh, which turns them back on in the same folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
# A private install in the build folder: the launcher, the game and its data,
# and the score server in their installed places. Unchanged files are skipped.
cmake --install build --prefix "$here/build/play" >/dev/null
exec "$here/build/play/bin/kelvadrome" "$@"
