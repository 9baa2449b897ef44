#!/usr/bin/env bash
# Configures and builds the tree in build/ (or $VERDALIS_BUILD_DIR). Extra arguments go to cmake's configure step.
# VERDALIS_BUILD_TARGETS (space-separated) builds only those targets and what they need; default: everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${VERDALIS_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
fi
targets=()
if [ -n "${VERDALIS_BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$VERDALIS_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build" --parallel "${VERDALIS_JOBS:-$(nproc)}" "${targets[@]}"
