#!/usr/bin/env bash
# Installs what is missing, builds the game and its data, and plays:
#   ./run.sh        full screen
#   ./run.sh f      in a window
# Scores are kept in the per-user folder, so they survive `rm -rf build`.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

exec "$here/scripts/kelvadrome-launcher.sh" --data "$here/build/game" \
     --server "$here/build/server/kelvadrome-scores" -- "$@"
