#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests and benchmarks, made with Debian's
# own initdb and pg_ctl. PostgreSQL refuses to run as root, so under root the
# cluster belongs to the unprivileged postgres user; its files then live in a
# fresh mktemp folder that user can reach, recorded in the caller's DIR.
#   pg_scratch.sh start DIR   prints the URI of database "kv" (also in DIR/uri)
#   pg_scratch.sh restart DIR stops and starts it again on the same port
#   pg_scratch.sh halt DIR    stops the server but keeps its files (an outage)
#   pg_scratch.sh resume DIR  starts a halted server again on the same port
#   pg_scratch.sh stop DIR    stops the cluster and removes its files
set -euo pipefail

usage() { echo "usage: $0 start|restart|halt|resume|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
state=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "$0: PostgreSQL server binaries not found (package postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
start)
  mkdir -p "$state"
  cluster=$(mktemp -d -t kv-pg-XXXXXX)
  echo "$cluster" >"$state/cluster"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$cluster"
  as_owner "$bin/initdb" -D "$cluster/data" -U kv --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 \
    >"$state/initdb.log" 2>&1 || { cat "$state/initdb.log" >&2; exit 1; }
  # Loopback TCP only, on a free port found by trying: no socket file lands
  # in a shared folder, and parallel clusters cannot collide.
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories= -c max_connections=200"
    if as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 start -o "$options" \
         >/dev/null 2>&1; then
      echo "$options" >"$state/options"
      as_owner "$bin/psql" -q -h 127.0.0.1 -p "$port" -U kv -d postgres -c "CREATE DATABASE kv" >/dev/null
      echo "postgresql://kv@127.0.0.1:$port/kv" | tee "$state/uri"
      exit 0
    fi
  done
  cat "$cluster/server.log" >&2
  exit 1
  ;;
restart)
  cluster=$(cat "$state/cluster")
  as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -m fast -w -t 30 restart >/dev/null
  ;;
halt)
  cluster=$(cat "$state/cluster")
  as_owner "$bin/pg_ctl" -D "$cluster/data" -m fast -w -t 30 stop >/dev/null
  ;;
resume)
  cluster=$(cat "$state/cluster")
  as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 start \
    -o "$(cat "$state/options")" >/dev/null
  ;;
stop)
  [ -f "$state/cluster" ] || exit 0
  cluster=$(cat "$state/cluster")
  if [ -d "$cluster/data" ]; then
    cp "$cluster/server.log" "$state/server.log" 2>/dev/null || true
    as_owner "$bin/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  case "$cluster" in */kv-pg-*) rm -rf "$cluster" ;; esac
  rm -f "$state/cluster" "$state/uri" "$state/options"
  ;;
*) usage ;;
esac
