#!/usr/bin/env bash
# Runs the Windows build of the system proxy reader under wine against the
# registry values this script sets.
#   system_proxy_under_wine.sh <probe.exe> <wine prefix folder>
set -euo pipefail
probe=$1
# UTF-8 arguments and output whatever the caller's locale (wine_prefix_ready).
export WINEPREFIX=$2
source "$(dirname "$0")/../../cmake/wine_prefix.sh"
wine_prefix_ready
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
wineserver -p 30 || true  # one server for all the calls below, unless one runs already
trap 'wineserver -k || true' EXIT
failures=0

run() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }
expect() {  # expect <case> <wanted output>
  local got
  got=$(run read)
  if [[ "$got" != "$2" ]]; then
    echo "FAIL $1: got [$got], want [$2]"
    failures=$((failures + 1))
  fi
}
clear_values() {
  for v in ProxyEnable ProxyServer AutoConfigURL ProxyOverride; do
    wine reg delete "$key" /v "$v" /f >/dev/null 2>&1 || true
  done
}
set_value() { wine reg add "$key" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1; }

got=$(run parse || true)
[[ "$got" == "ok" ]] || { echo "FAIL parse: $got"; failures=$((failures + 1)); }

wine reg add "$key" /f >/dev/null 2>&1  # an earlier run's last case removed it
clear_values
expect "all values absent" "ok {false        []}"

set_value ProxyEnable REG_DWORD 1
set_value ProxyServer REG_SZ 'http=10.0.0.1:3128;socks=10.0.0.2:1080'
set_value AutoConfigURL REG_SZ 'http://pac.example/proxy.pac'
set_value ProxyOverride REG_SZ 'a;b;;c'
expect "all four values" "ok {true 10.0.0.1 3128   10.0.0.2 1080 http://pac.example/proxy.pac [a b  c]}"

clear_values
set_value ProxyEnable REG_DWORD 0
set_value ProxyServer REG_SZ '127.0.0.1:7890'
expect "switched off, one address" "ok {false 127.0.0.1 7890      []}"

clear_values
set_value ProxyEnable REG_QWORD 1
expect "a 64-bit ProxyEnable" "ok {true        []}"

clear_values
set_value ProxyEnable REG_DWORD 2
set_value AutoConfigURL REG_DWORD 7
set_value ProxyOverride REG_SZ 'intranet.例え;<local>'
expect "enable 2, a numeric AutoConfigURL, a non-ASCII bypass entry" "ok {false        [intranet.例え <local>]}"

clear_values
set_value ProxyEnable REG_SZ 1
got=$(run read)
[[ "$got" == error* ]] || { echo "FAIL ProxyEnable as text: $got"; failures=$((failures + 1)); }

clear_values
set_value ProxyServer REG_DWORD 5
got=$(run read)
[[ "$got" == error* ]] || { echo "FAIL ProxyServer as a number: $got"; failures=$((failures + 1)); }

# Without the key itself the reader fails.
wine reg delete "$key" /f >/dev/null 2>&1 || true
got=$(run read)
[[ "$got" == error* ]] || { echo "FAIL no Internet Settings key: $got"; failures=$((failures + 1)); }

echo "$failures failure(s)"
exit $((failures > 0))
