#!/usr/bin/env bash
# Builds the game and starts it against the embedded default: a local verdalis-server on 127.0.0.1:7350 with
# its SQLite file in the user's data folder (started here unless one already answers there, stopped on exit).
# Arguments go to the verdalis binary (for example --headless, --offline, --driver).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VERDALIS_BUILD_DIR:-$root/build}"
# Only the two programs it starts: the tests and benchmarks are built by scripts/test.sh and scripts/bench.sh.
VERDALIS_BUILD_TARGETS="verdalis verdalis-server" bash "$root/scripts/build.sh" >&2

data="${VERDALIS_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/verdalis}"
listen="${VERDALIS_SERVER_LISTEN:-127.0.0.1:7350}"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

healthy() { curl -fsS --max-time 1 "http://$listen/healthz" >/dev/null 2>&1; }

if [ -x "$build/app/verdalis-server" ] && ! healthy; then
  mkdir -p "$data/server"
  "$build/app/verdalis-server" --listen "$listen" --data "$data/server" >>"$data/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    healthy && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "verdalis-server did not start; see $data/server.log" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

"$build/app/verdalis" --data-dir "$data" "$@"
