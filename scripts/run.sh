#!/usr/bin/env bash
# Builds the game and starts it. Arguments go to the verdalis binary (for example --headless, --offline).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VERDALIS_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" >&2
exec "$build/app/verdalis" "$@"
