#!/usr/bin/env bash
# Installs every Debian package the tree needs. Idempotent: when everything is present it only checks
# dpkg and returns; `apt-get update` runs only when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git curl lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev
  nlohmann-json3-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libsodium-dev
  liburing-dev
  libcurl4-openssl-dev
  libssl-dev ca-certificates
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev fonts-dejavu-core
  xvfb xauth xdotool
  python3
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
