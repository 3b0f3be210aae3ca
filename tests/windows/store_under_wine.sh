#!/usr/bin/env bash
# Moves an encrypted store between the Linux and the Windows builds of the
# store (the Windows one run under wine, its SQLCipher over BCrypt): each
# reads what the other wrote with the same passphrase, and neither reads it
# with another one.
#   store_under_wine.sh <linux store_probe> <store_probe.exe> <wine prefix folder>
set -uo pipefail
linux=$(realpath "$1") windows=$(realpath "$2")
WINEPREFIX=$(realpath -m "$3")
export WINEPREFIX
source "$(dirname "$0")/../../cmake/wine_prefix.sh"
wine_prefix_ready || exit $?
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
win() { wine "$windows" "$@" 2>/dev/null | tr -d '\r'; }
pass='MapleHarborKite1187?Zqwx'

"$linux" write "$work/from-linux.db" "$pass" "written on Linux 你好" || fail "Linux write"
got=$(win read "$(winepath -w "$work/from-linux.db" 2>/dev/null)" "$pass")
[[ $got == "written on Linux 你好" ]] || fail "Windows read of the Linux store: [$got]"
got=$(win read "$(winepath -w "$work/from-linux.db" 2>/dev/null)" "another-passphrase")
[[ $got == "error: file is not a database" ]] || fail "Windows read with another passphrase: [$got]"

win write "$(winepath -w "$work/from-windows.db" 2>/dev/null)" "$pass" "written on Windows" || fail "Windows write"
win write "$(winepath -w "$work/from-windows.db" 2>/dev/null)" "$pass" "second row" || fail "Windows write"
got=$("$linux" read "$work/from-windows.db" "$pass")
[[ $got == $'written on Windows\nsecond row' ]] || fail "Linux read of the Windows store: [$got]"
got=$("$linux" read "$work/from-windows.db" "another-passphrase")
[[ $got == "error: file is not a database" ]] || fail "Linux read with another passphrase: [$got]"
head -c 16 "$work/from-windows.db" | grep -q "SQLite format" && fail "the Windows store is not encrypted"

echo "$failures failure(s)"
exit $((failures > 0))
