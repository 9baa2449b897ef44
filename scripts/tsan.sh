#!/usr/bin/env bash
# Builds the services and server tests (and the verdalis-server they start) with ThreadSanitizer in build-tsan/
# and runs them. Every process writes its reports under build-tsan/tsan-reports/, the servers the tests start
# included, so a race inside a child process fails the pass as well. Used by scripts/test.sh with
# VERDALIS_TSAN=1; runs on its own too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VERDALIS_JOBS:-$(nproc)}"
tsan="${VERDALIS_TSAN_BUILD_DIR:-$root/build-tsan}"

bash "$root/scripts/setup.sh"
# -O1 with line tables only (-g1): reports keep file:line, and the build takes about 40% less than -O2 -g.
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DVERDALIS_TSAN=ON -DVERDALIS_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
fi
# Only what these tests need: Ninja's per-folder targets build the folders' targets and their dependencies.
cmake --build "$tsan" --parallel "$jobs" --target tests/services/all tests/server/all

reports="$tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:log_path=$reports/report:second_deadlock_stack=1:history_size=4"
# Both folders at once: their tests mostly wait on servers and sockets, and each has one long test.
status=0
pids=()
for dir in services server; do
  ctest --output-on-failure --parallel "$jobs" --timeout 1800 --test-dir "$tsan/tests/$dir" -LE 'no-sanitizer' \
    >"$tsan/ctest-$dir.log" 2>&1 &
  pids+=("$!")
done
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
cat "$tsan/ctest-services.log" "$tsan/ctest-server.log"
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reported (one file a process, in $reports):" >&2
  cat "$reports"/report* >&2
  status=1
fi
exit "$status"
