#!/usr/bin/env bash
# Installs what is missing, builds, lays out the program's folder and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target kvarnet programdir
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting the program on a virtual X server (xvfb-run)."
  exec xvfb-run -a build/bin/kvarnet
fi
exec build/bin/kvarnet
