#!/usr/bin/env bash
# Fails, naming the places, when a tracked C++ file differs from what the tree's .clang-format makes of it.
# `--fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 clang-format -i
  exit 0
fi
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -P 4 -n 50 clang-format --dry-run --Werror; then
  echo "check_format: the files above differ from .clang-format; bash scripts/check_format.sh --fix rewrites them" >&2
  exit 1
fi
