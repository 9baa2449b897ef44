#!/usr/bin/env bash
# Fails when a file includes a header of a folder its layer may not use, so that every include between the
# tree's folders points downward. Each line below names a folder and the folders it may include from (besides
# itself and the standard and third-party headers, which are included with <>); folders not listed (tests,
# bench, fuzz, app) may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [base]=""
  [engine]="base"
  [protocol]="base"
  [services]="base engine protocol"
  [server]="base protocol"
  [match]="base engine protocol services"
  [rules]="base engine protocol services match"
  [records]="base engine protocol services match"
  [table]="base engine protocol services match rules"
  [online]="base engine protocol services match rules records table"
  [menus]="base engine protocol services match rules records table online"
  [scenes]="base engine protocol services match rules records table online menus"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  ok=" $layer ${allowed[$layer]} "
  while IFS= read -r hit; do
    file="${hit%%:*}"
    target="$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")"
    if [[ "$hit" =~ \#include\ \"[^/\"]+/ ]] && [[ "$ok" != *" $target "* ]]; then
      echo "check_layers: $file includes from $target/, which $layer/ may not use: ${hit#*:}" >&2
      status=1
    fi
  done < <(git ls-files "$layer" | grep -E '\.(h|cpp)$' | xargs -r grep -H '^#include "' || true)
done
if [ $status -ne 0 ]; then
  echo "check_layers: see the table at the top of scripts/check_layers.sh for what each folder may include" >&2
fi
exit $status
