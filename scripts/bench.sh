#!/usr/bin/env bash
# Builds the benchmarks in bench/ and runs each one, printing its figures. `--quick` runs each for a moment
# only: a check that they still build and run, not a measurement. The room load driver gets its own
# verdalis-server on a free loopback port with a throwaway data folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VERDALIS_BUILD_DIR:-$root/build}"
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi

benches=(bench_engine_loop physics_bench game_scene_bench db_bench window_frame_bench verdalis-room-load replay_latency)
VERDALIS_BUILD_TARGETS="${benches[*]} verdalis verdalis-server" bash "$root/scripts/build.sh" -DVERDALIS_BUILD_BENCH=ON

gbench=()
seconds=3 rooms=100 frames=600
if [ "$quick" = 1 ]; then gbench=(--benchmark_min_time=0.01) seconds=1 rooms=4 frames=30; fi

run() { echo "== $*" >&2; "$@"; }
run "$build/bench/engine/bench_engine_loop" "${gbench[@]}"
run "$build/bench/physics/physics_bench" "${gbench[@]}"
run "$build/bench/scene/game_scene_bench" "${gbench[@]}"
run "$build/bench/db/db_bench" --seconds "$seconds"
run "$build/bench/window/window_frame_bench" game "$frames"
run "$build/bench/window/window_frame_bench" idle "$frames"
run "$build/bench/window/window_frame_bench" shrink "$frames" 1280 400
# Real time on both games (60 frames a second), so it takes as long as the shots do, --quick or not.
[ "$quick" = 1 ] || run "$build/bench/online/replay_latency"

data="$(mktemp -d)"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# The load driver's few users each create many rooms; the per-player room cap is for real players.
VERDALIS_ROOM_MAX_PER_PLAYER=1000000 "$build/app/verdalis-server" --listen "127.0.0.1:$port" --data "$data" \
  >"$data/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$data"' EXIT
for _ in $(seq 1 100); do
  curl -fsS --max-time 1 "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
run "$build/bench/room/verdalis-room-load" --server "127.0.0.1:$port" --rooms "$rooms" --seconds "$seconds" \
  --server-pid "$server"
