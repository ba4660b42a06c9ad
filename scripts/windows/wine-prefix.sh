#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in, once per build folder. Console programs need no
# display, so it is made and used headless.
# Usage: wine-prefix.sh WINE PREFIX
set -euo pipefail
wine=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=
if [[ ! -f $prefix/system.reg ]]; then
  "$wine" wineboot --init >/dev/null 2>&1
fi
# Ends the prefix's Wine server so that the tests start from no running service.
server=$(dirname "$wine")/wineserver
[[ -x $server ]] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$server" -k 2>/dev/null || true
