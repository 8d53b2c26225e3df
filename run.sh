#!/usr/bin/env bash
# Installs what is missing for playing, builds the game, its data and the
# score server, and plays through the same launcher an install has:
#   ./run.sh        full screen
#   ./run.sh f      in a window (also --window; ./run.sh --help lists the rest)
#   ./run.sh --web  the browser edition, served by the score server on a free
#                   loopback port and opened in the browser; Ctrl+C stops it
# Scores are kept in the per-user folder, so they survive `rm -rf build`.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

./scripts/install-deps.sh play
# Tests are left to ./test.sh, which turns them back on in the same folder.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [ "${1:-}" = "--web" ]; then
  # The edition is built from the data generated above, with the libraries
  # emscripten lacks compiled once from Debian's sources into build-web/deps.
  ./scripts/web-libs.sh build-web/deps
  cmake --preset web -DKV_DATA_SOURCE="$here/build/game" >/dev/null
  cmake --build build-web -j"$(nproc)"
  out="$(mktemp)"
  build/server/kelvadrome-scores --listen 127.0.0.1:0 --web-root "$here/build-web/play" >"$out" &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$out"; exit 0' INT TERM
  port=""
  while [ -z "$port" ]; do
    kill -0 "$server" 2>/dev/null || { rm -f "$out"; exit 1; }
    sleep 0.1
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")"
  done
  url="http://127.0.0.1:$port/play/"
  echo "Kelvadrome in the browser: $url  (Ctrl+C stops the server)"
  xdg-open "$url" >/dev/null 2>&1 || echo "Open that address in a browser."
  wait "$server"
  exit 0
fi
# A private install in the build folder: the launcher, the game and its data,
# and the score server in their installed places. Unchanged files are skipped.
cmake --install build --prefix "$here/build/play" >/dev/null
exec "$here/build/play/bin/kelvadrome" "$@"
