#!/usr/bin/env bash
# Installs the Debian packages the program, its build and its tests need (as root).
set -euo pipefail

# fonts-liberation2 has the metrics of Arial, Times New Roman and Courier New that the report
# templates name; the tests use the fonts of the fonts-* packages listed here only.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher sqlite3
  libquazip1-qt6-dev libzint-dev libhyphen-dev texlive-lang-cyrillic
  libgtest-dev libbenchmark-dev
  xvfb xauth unzip libxml2-utils
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  poppler-utils zbar-tools libssl-dev unrtf fontconfig libreoffice-writer-nogui
  libproxy-dev libproxy-tools libproxy1-plugin-gsettings libproxy1-plugin-kconfig libproxy1-plugin-webkit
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
