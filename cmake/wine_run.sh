#!/usr/bin/env bash
# Runs a Windows program under wine, headless and quiet, in the private
# prefix named by WINEPREFIX (created on first use, its user folders its own:
# cmake/wine_prefix.sh). Ends with 77, the tests' skip status, when wine
# cannot start on this machine.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
wine_prefix_ready || exit $?
exec wine "$@"
