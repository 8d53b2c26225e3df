#!/usr/bin/env bash
# Starts the game the way it expects to run: from a per-user working folder
# that holds the hi-score files, with the read-only data linked in beside them.
# With --server it also brings up the bundled score server on localhost:8080
# for the length of the game, unless one is listening there already.
set -euo pipefail

data=""
server=""
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$data" ] || { echo "kelvadrome: no data folder given" >&2; exit 1; }

# The same per-user folder as the installed game, so both share the scores.
# A relative XDG_DATA_HOME is invalid and ignored.
case "${XDG_DATA_HOME:-}" in
  /*) work="$XDG_DATA_HOME/kelvadrome" ;;
  *) work="$HOME/.local/share/kelvadrome" ;;
esac
mkdir -p "$work"
for d in gfx fonts sfx; do
  # A real folder of that name is the player's own; only links are renewed.
  if [ -L "$work/$d" ] || [ ! -e "$work/$d" ]; then
    rm -f "$work/$d"
    ln -s "$data/$d" "$work/$d"
  fi
done

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
if [ -n "$server" ] && [ -x "$server" ]; then
  if ! (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
    "$server" --listen 127.0.0.1:8080 --db "$work/scores.db" >>"$work/scores.log" 2>&1 &
    server_pid=$!
    trap stop_server EXIT
  fi
fi

cd "$work"
status=0
"$data/kelvadrome" "$@" || status=$?
exit $status
