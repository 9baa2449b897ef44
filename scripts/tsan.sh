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
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DVERDALIS_TSAN=ON -DVERDALIS_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Only what these tests need: Ninja's per-folder targets build the folders' targets and their dependencies.
cmake --build "$tsan" --parallel "$jobs" --target tests/services/all tests/server/all

reports="$tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:log_path=$reports/report:second_deadlock_stack=1:history_size=4"
status=0
(cd "$tsan" && ctest --output-on-failure --parallel "$jobs" --timeout 1800 \
  --test-dir "$tsan/tests/services" -LE 'no-sanitizer') || status=$?
(cd "$tsan" && ctest --output-on-failure --parallel "$jobs" --timeout 1800 \
  --test-dir "$tsan/tests/server" -LE 'no-sanitizer') || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reported (one file a process, in $reports):" >&2
  cat "$reports"/report* >&2
  status=1
fi
exit "$status"
