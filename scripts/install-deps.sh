#!/usr/bin/env bash
# Installs the Debian packages the program, its build and its tests need (as root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher sqlite3
  libquazip1-qt6-dev libzint-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth unzip libxml2-utils fonts-dejavu-core
  poppler-utils zbar-tools libssl-dev unrtf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
