#!/usr/bin/env bash
# Checks the formatting and the layering of includes, builds everything and runs every test. Used by
# README and .ci/run.
# With CI=true (as CI runs it) or VERDALIS_SANITIZERS=1 the tests run a second time in build-asan/, built
# with AddressSanitizer and UndefinedBehaviorSanitizer (benchmarks left out). With CI=true or VERDALIS_TSAN=1
# the services and server tests run once more under ThreadSanitizer (scripts/tsan.sh, build-tsan/).
# CI builds the plain pass without debug information and the sanitized one with line tables only (-g1), where
# backtraces name files and lines: about a third less CPU than with full debug info, the generated code the
# same.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VERDALIS_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/check_format.sh"
bash "$root/scripts/check_layers.sh"

ci=0
if [ "${CI:-}" = "true" ]; then ci=1; fi
plain_flags=() asan_flags=()
if [ "$ci" = 1 ]; then
  plain_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
  asan_flags=("-DCMAKE_CXX_FLAGS_DEBUG=-g1")
fi

build="${VERDALIS_BUILD_DIR:-$root/build}"
VERDALIS_BUILD_DIR="$build" bash "$root/scripts/build.sh" "${plain_flags[@]}" "$@"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 900)

# At -O0: with the sanitizers on, -O1 takes twice the compile time for Asio's coroutines and wins back less.
if [ "$ci" = 1 ] || [ "${VERDALIS_SANITIZERS:-0}" = "1" ]; then
  asan="$root/build-asan"
  VERDALIS_BUILD_DIR="$asan" bash "$root/scripts/build.sh" -DVERDALIS_SANITIZE=ON -DVERDALIS_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug "${asan_flags[@]}"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --output-on-failure --parallel "$jobs" --timeout 1800 -LE 'no-sanitizer|fuzz')
fi

# The ThreadSanitizer pass runs under CI=true too (about 9 minutes on two busy cores); false leaves it to
# VERDALIS_TSAN=1.
tsan_in_ci=true
if [ "${VERDALIS_TSAN:-0}" = "1" ] || { [ "${CI:-}" = "true" ] && [ "$tsan_in_ci" = "true" ]; }; then
  bash "$root/scripts/tsan.sh"
fi
