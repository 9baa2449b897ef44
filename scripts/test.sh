#!/usr/bin/env bash
# Builds everything and runs every test. Used by README and .ci/run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VERDALIS_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$@"
cd "$build"
ctest --output-on-failure --parallel "${VERDALIS_JOBS:-$(nproc)}" --timeout 600
