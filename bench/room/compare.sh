#!/usr/bin/env bash
# Runs verdalis-room-load against verdalis-server's room service and against the plain Beast echo
# (verdalis-ws-echo) in one go, each server pinned to one core with taskset and the load generator on the
# others, and prints one line per run: events delivered per server CPU-second, p50 and p99 delivery, the
# server's and the load generator's CPU seconds and how late the generator's raising thread ran (is the
# generator the limit?), what was lost or reordered, and the load average before and after (the machine may
# be shared).
#
#   bench/room/compare.sh [--rooms "1000 3000 5000"] [--seconds 10] [--repeat 2] [--server-core 0]
#                         [--load-cores 1-7] [--load-threads 8] [--nice N] [--baseline PATH]
#                         [--baseline-echo PATH] [--spin]
#
# --baseline PATH adds runs ("base") of another verdalis-server binary (an earlier build, or one built with
# other options) on the same settings, for a before-and-after in the same pass; --baseline-echo PATH does the
# same for another verdalis-ws-echo ("becho"), e.g. the default build's against an io_uring build's.
# --nice N runs both servers and the load generator at that niceness (negative: ahead of other work; root
# only), for a machine busy with other jobs: a figure taken so says so.
# --spin passes --spin to verdalis-room-load (its threads poll instead of sleeping, so the server's sends do
# not pay for waking them on loopback; each load thread then takes a core: fewer --load-threads).
# Expects the build in ${VERDALIS_BUILD_DIR:-build} (verdalis-server, verdalis-room-load, verdalis-ws-echo).
# The server runs with one transport and one realtime thread, as fits one core.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VERDALIS_BUILD_DIR:-$root/build}"
rooms="1000 3000 5000" seconds=10 repeat=2 serverCore=0 loadCores="" loadThreads=8 niceness=0 baseline="" baselineEcho="" spin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rooms) rooms="$2" ;;
    --seconds) seconds="$2" ;;
    --repeat) repeat="$2" ;;
    --server-core) serverCore="$2" ;;
    --load-cores) loadCores="$2" ;;
    --load-threads) loadThreads="$2" ;;
    --nice) niceness="$2" ;;
    --baseline) baseline="$2" ;;
    --baseline-echo) baselineEcho="$2" ;;
    --spin) spin="--spin"; shift; continue ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$loadCores" ]; then loadCores="$((serverCore + 1))-$(($(nproc) - 1))"; fi
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
loadavg() { cut -d' ' -f1 /proc/loadavg; }
freePort() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
waitListening() {
  for _ in $(seq 1 200); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

startRoomServer() {
  local port="$1" binary="$2"
  rm -rf "$work/data"
  cat >"$work/config.json" <<EOF
{"identity": {"signUpsPerAddressPerHour": 0},
 "transport": {"threads": 1, "maxConnections": 50000, "maxConnectionsPerAddress": 50000},
 "realtime": {"threads": 1, "maxConnections": 50000}}
EOF
  VERDALIS_ROOM_MAX_PER_PLAYER=1000000 nice -n "$niceness" taskset -c "$serverCore" "$binary" \
    --listen "127.0.0.1:$port" --data "$work/data" --config "$work/config.json" >"$work/server.log" 2>&1 &
  pid=$!
}

startEcho() {
  nice -n "$niceness" taskset -c "$serverCore" "$2" --listen "127.0.0.1:$1" >"$work/echo.log" 2>&1 &
  pid=$!
}

run() {
  local kind="$1" n="$2" port before result after
  port="$(freePort)"
  case "$kind" in
    echo) startEcho "$port" "$build/bench/room/verdalis-ws-echo" ;;
    becho) startEcho "$port" "$baselineEcho" ;;
    base) startRoomServer "$port" "$baseline" ;;
    *) startRoomServer "$port" "$build/app/verdalis-server" ;;
  esac
  waitListening "$port"
  before="$(loadavg)"
  local extra=()
  if [ "$kind" = echo ] || [ "$kind" = becho ]; then extra=(--echo); fi
  if [ -n "$spin" ]; then extra+=("$spin"); fi
  result="$(nice -n "$niceness" taskset -c "$loadCores" "$build/bench/room/verdalis-room-load" --server "127.0.0.1:$port" \
    --rooms "$n" --seconds "$seconds" --threads "$loadThreads" --server-pid "$pid" "${extra[@]}")" || result='{}'
  after="$(loadavg)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  python3 - "$kind" "$n" "$before" "$after" "$result" <<'EOF'
import json, sys
kind, rooms, before, after, text = sys.argv[1:]
r = json.loads(text or "{}")
print(f"{kind:5} rooms={rooms:>5} events/cpu-s={r.get('events_per_cpu_s', -1):>9.0f} "
      f"p50={r.get('p50_us', -1):>7}us p99={r.get('p99_us', -1):>8}us cpu={r.get('server_cpu_s', -1):>5}s "
      f"load-cpu={r.get('load_cpu_s', -1):>5}s late-p99={r.get('raise_late_p99_us', -1)}us "
      f"delivered={r.get('delivered', -1)} lost={r.get('lost', -1)} reordered={r.get('reordered', -1)} "
      f"load={before}->{after}", flush=True)
EOF
}

echo "server core $serverCore, load cores $loadCores ($loadThreads threads${spin:+, spinning}), $seconds s a run, nice $niceness"
echo "build $build; uptime:$(uptime)"
for n in $rooms; do
  for _ in $(seq 1 "$repeat"); do
    run room "$n"
    run echo "$n"
    if [ -n "$baseline" ]; then run base "$n"; fi
    if [ -n "$baselineEcho" ]; then run becho "$n"; fi
  done
done
