#!/usr/bin/env bash
# Compiles the user guide (res/help/) into the HTML help file res/help_kvarnet.CHM.
# Needs chmcmd (Debian package fp-utils); run it after editing the guide and commit the result.
set -euo pipefail
cd "$(dirname "$0")/../res/help"
chmcmd help.hhp
mv -f help_kvarnet.chm ../help_kvarnet.CHM
