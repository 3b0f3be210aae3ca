#!/usr/bin/env bash
# Runs the Windows tests of starting the client with the signed-in user's
# rights under wine, in a prefix of their own whose graphics driver is
# wine's null driver: a headless prefix otherwise makes no windows, so no
# stand-in shell window could exist.
#   repair_start_under_wine.sh <lintavo_repair_tests.exe> <wine prefix folder>
# Ends with 77 (skipped) when wine cannot start here.
set -uo pipefail
tests=$(realpath "$1")
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX
source "$(dirname "$0")/../../cmake/wine_prefix.sh"
wine_prefix_ready || exit $?
# No wine process of this prefix outlives the run, however it ends.
trap 'wineserver -k 2>/dev/null || true' EXIT
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || exit 1
wineserver -w
status=0
wine "$tests" --gtest_filter='SignedInUser.*' || status=$?
exit "$status"
