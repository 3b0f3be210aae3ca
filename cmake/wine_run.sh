#!/usr/bin/env bash
# Runs a Windows program under wine, headless and quiet, in the private
# prefix named by WINEPREFIX (created on first use). Ends with 77, the tests'
# skip status, when wine cannot start on this machine.
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX names the private wine prefix}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
if [[ ! -f $WINEPREFIX/system.reg ]] && ! wineboot -i >/dev/null 2>&1; then
  echo "wine cannot start here: skipping"
  exit 77
fi
exec wine "$@"
