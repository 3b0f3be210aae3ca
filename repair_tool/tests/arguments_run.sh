#!/usr/bin/env bash
# The tool started with arguments only prints: -h/--help the usage and
# -version/--version the version on standard output with status 0, anything
# else the usage on standard error with status 2. No log file is made, no
# process is stopped and no folder is touched.
#   arguments_run.sh linux <lintavo_repair> <fake client program> <version>
#   arguments_run.sh wine <lintavo_repair.exe> <wine prefix folder> <version>
# <version> is the project version the build gave the tool.
# Linux runs in a PID namespace of its own (had the tool repaired, it would
# stop every client-named process it sees); wine's data folder is the
# prefix's %APPDATA%\Lintavo. Ends with 77 (skipped) where neither is possible.
set -euo pipefail
mode=$1 tool=$(realpath "$2") version=$4
if [[ $mode == linux ]]; then
  client=$(realpath "$3")
  unshare --pid --fork --mount-proc true 2>/dev/null || { echo "no PID namespace allowed here: skipping"; exit 77; }
  if [[ "${LNV_IN_NAMESPACE:-}" != 1 ]]; then
    LNV_IN_NAMESPACE=1 exec unshare --pid --fork --mount-proc "$0" "$@"
  fi
fi
scratch=$(mktemp -d -t lnv-repair-args-XXXXXX)
running='' data=''
cleanup() {
  [[ -z $running ]] || kill "$running" 2>/dev/null || true
  [[ $mode != wine || -z $data ]] || rm -rf "$data"
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if [[ $mode == linux ]]; then
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config
  data=$XDG_CONFIG_HOME/Lintavo
  mkdir -p "$HOME" "$scratch/app"
  cp "$client" "$scratch/app/lintavo"
  "$scratch/app/lintavo" &
  running=$!
  run() { "$tool" "$@"; }
else
  WINEPREFIX=$(realpath -m "$3")
  export WINEPREFIX
  source "$(dirname "$0")/../../cmake/wine_prefix.sh"
  wine_prefix_ready >/dev/null || { echo "wine cannot start here: skipping"; exit 77; }
  appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r') || true
  [[ -n $appdata && $appdata != %APPDATA% ]] || { echo "no APPDATA under wine: skipping"; exit 77; }
  data=$(winepath -u "$appdata\\Lintavo" 2>/dev/null | tr -d '\r') || true
  [[ -n $data ]] || { echo "winepath names no data folder"; exit 1; }
  rm -rf "$data" "${data}_backup"
  run() { wine "$tool" "$@"; }
fi
mkdir -p "$data/avatars" "$data/Cache" "$scratch/work"
echo a >"$data/avatars/me.png"
echo b >"$data/Cache/entry"
before=$(cd "$data/.." && find Lintavo* | LC_ALL=C sort)

# arguments | status | what standard output starts with ("" none) | usage on standard error
cases=(
  "-h|0|Usage of lintavo_repair:|no"
  "--help|0|Usage of lintavo_repair:|no"
  "-version|0|lintavo_repair $version (|no"
  "--version|0|lintavo_repair $version (|no"
  "--hlep|2||yes"
  "-h extra|2||yes"
  "repair|2||yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want_status want_out usage_err <<<"$c"
  read -ra argv <<<"$args"
  status=0
  (cd "$scratch/work" && run "${argv[@]}" </dev/null >"$scratch/out" 2>"$scratch/err") || status=$?
  out=$(tr -d '\r' <"$scratch/out") err=$(tr -d '\r' <"$scratch/err")
  [[ $status == "$want_status" ]] || fail "[$args] status $status, wanted $want_status"
  if [[ -n $want_out ]]; then
    [[ $out == "$want_out"* ]] || fail "[$args] printed [$(head -3 <<<"$out")]"
  else
    [[ -z $out ]] || fail "[$args] printed [$(head -3 <<<"$out")] on standard output"
  fi
  if [[ $usage_err == yes ]]; then
    [[ $err == *"Usage of lintavo_repair:"* ]] || fail "[$args] standard error [$err]"
  fi
  [[ ! -e $scratch/work/lintavo_repair.log ]] && [[ -z $(ls -A "$scratch/work") ]] || fail "[$args] wrote into its working folder"
  [[ $(cd "$data/.." && find Lintavo* | LC_ALL=C sort) == "$before" ]] || fail "[$args] touched the data folder"
  if [[ $mode == linux ]]; then
    kill -0 "$running" 2>/dev/null || fail "[$args] stopped the running client"
  fi
done
echo "$failures failure(s)"
exit $((failures > 0))
