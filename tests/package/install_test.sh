#!/usr/bin/env bash
# The packages as a user gets them:
# - Debian's lintian (--pedantic) finds no error and no warning in the
#   Debian package;
# - the Debian package installs with dpkg -i; its manual pages, copyright and
#   changelog are in place; both installed programs print their version for
#   -version and their usage for -h; the installed lintavo_backend
#   prints its usage for -h, starts from /usr/bin, answers /api/hello, and
#   ends with status 0 through /api/exit; then the package is removed again;
# - the Windows zip unpacks to the two programs, the README and the notices
#   (nothing else), and the unpacked programs run under wine: the back end
#   the same way, the repair tool to its end (status 0, with its log).
#   tests/package/install_test.sh <deb> <zip> <wine prefix>
# Where wine cannot start, the zip's part is skipped with a notice (and fails
# under LNV_NO_SKIPS, as CI runs it).
set -euo pipefail
deb=$(realpath "$1")
zip=$(realpath "$2")
prefix=$(realpath -m "$3")
wine_run=$(realpath "$(dirname "$0")/../../cmake/wine_run.sh")
work=$(mktemp -d)
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo -n); fi
started=()  # every program started here, ended on the way out
cleanup() {
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  "${sudo_cmd[@]}" dpkg -r lintavo >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

# A port nothing listens on, outside the range the kernel hands out as the
# local ports of outgoing connections (which a busy machine has many of):
# below it from 10000 on, else above it; where that range leaves neither,
# any of 10000-60999 (the caller tries again if the back end finds it
# taken). Fails the test when 100 tries find none.
free_port() {
  local low high first last port
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  if ((low > 10001)); then
    first=10000 last=$((low - 1))
  elif ((high < 65000)); then
    first=$((high + 1)) last=65535
  else
    first=10000 last=60999
  fi
  for _ in $(seq 1 100); do
    port=$(shuf -i "$first-$last" -n 1)
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  fail "no free port in $first-$last"
}

# Starts a back end with `$@` as its command line on port $1 (already in the
# arguments), logging to $2; checks hello and exit, and waits up to 30 s for
# status 0. Returns 75 when another program took the port first (the back
# end's status 225), for the caller to try another.
hello_and_exit() {
  local port=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$!
  started+=("$pid")
  local hello=""
  for _ in $(seq 1 300); do
    # The web front answers 404 here until the store has opened.
    hello=$(curl -s --max-time 2 "http://127.0.0.1:$port/api/hello" || true)
    [[ "$hello" == '{"code":0,"msg":"","data":"hello lumen-kit"}' ]] && break
    if ! kill -0 "$pid" 2>/dev/null; then
      local ended=0
      wait "$pid" || ended=$?
      [[ $ended -eq 225 ]] && return 75
      fail "$* ended before it answered (status $ended): $(cat "$log")"
    fi
    sleep 0.1
  done
  [[ "$hello" == '{"code":0,"msg":"","data":"hello lumen-kit"}' ]] || fail "hello answered '$hello': $(cat "$log")"
  curl -s --max-time 5 "http://127.0.0.1:$port/api/exit" >/dev/null || fail "no answer from /api/exit"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$* still runs 30 s after /api/exit"
  local status=0
  wait "$pid" || status=$?
  [[ $status -eq 0 ]] || fail "$* ended with status $status: $(cat "$log")"
}

# The Debian package.
command -v lintian >/dev/null || fail "no lintian (scripts/bootstrap installs it)"
findings=$(lintian --pedantic "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[[ -z $findings ]] || fail "lintian: $findings"
"${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
[[ $(command -v lintavo_backend) == /usr/bin/lintavo_backend ]] || fail "lintavo_backend is not installed in /usr/bin"
[[ -x /usr/bin/lintavo_repair ]] || fail "lintavo_repair is not installed"
[[ ! -e /usr/bin/lintavo_sandbox ]] || fail "the sandbox is in the package"
[[ -f /usr/share/doc/lintavo/README.md ]] || fail "no README in /usr/share/doc/lintavo"
for notice in sqlcipher openssl curl zlib fmt nlohmann-json boost; do
  [[ -s /usr/share/doc/lintavo/licenses/$notice.txt ]] || fail "no licence notice of $notice"
done
for page in lintavo_backend lintavo_repair; do
  [[ -s /usr/share/man/man1/$page.1.gz ]] || fail "no manual page $page(1)"
done
head -1 /usr/share/doc/lintavo/copyright | grep -qF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not machine-readable"
zcat /usr/share/doc/lintavo/changelog.gz | head -1 | grep -qE '^lintavo \([0-9.]+\) ' || fail "no Debian changelog"
usage=$(/usr/bin/lintavo_backend -h 2>&1 || true)
[[ "$usage" == *"Usage of lintavo_backend"* ]] || fail "-h printed: $usage"
for program in lintavo_backend lintavo_repair; do
  version=$(/usr/bin/$program -version) || fail "$program -version failed"
  [[ "$version" == "$program "[0-9]*" ("*", Linux "*")" ]] || fail "$program -version printed: $version"
done
usage=$(/usr/bin/lintavo_repair --help) || fail "lintavo_repair --help failed"
[[ "$usage" == *"Usage of lintavo_repair"* ]] || fail "lintavo_repair --help printed: $usage"
mkdir -p "$work/home"
cd "$work/home"
for _ in 1 2 3; do
  port=$(free_port)
  status=0
  HOME="$work/home" hello_and_exit "$port" "$work/deb.log" /usr/bin/lintavo_backend -port "$port" || status=$?
  [[ $status -eq 75 ]] || break
done
[[ $status -eq 0 ]] || fail "no free port for the installed back end"
[[ -f "$work/home/lintavo/data/.lintavo.db" ]] || fail "the installed back end made no store in \$HOME/lintavo"
"${sudo_cmd[@]}" dpkg -r lintavo >/dev/null || fail "dpkg -r lintavo failed"
[[ ! -e /usr/bin/lintavo_backend ]] || fail "lintavo_backend is still there after dpkg -r"
echo "install test: the Debian package installs, runs and goes again"

# The Windows zip.
mkdir -p "$work/win"
(cd "$work/win" && cmake -E tar xf "$zip")
listing=$(cd "$work/win" && find . -type f | sort | grep -v '^./licenses/' | tr '\n' ' ')
[[ "$listing" == "./README.md ./lintavo_backend.exe ./lintavo_repair.exe " ]] || fail "the zip holds: $listing"
for notice in sqlcipher zlib gcc-runtime mingw-w64-runtime; do
  [[ -s "$work/win/licenses/$notice.txt" ]] || fail "the zip has no licence notice of $notice"
done
export WINEPREFIX="$prefix"
cd "$work/win"
status=0
"$wine_run" cmd.exe /c exit 0 >/dev/null 2>&1 || status=$?
if [[ $status -eq 77 ]]; then
  echo "install test: wine cannot start here; the zip's programs were not run"
  [[ -z ${LNV_NO_SKIPS:-} ]] || fail "LNV_NO_SKIPS: the zip is left untested"
  exit 0
fi
usage=$("$wine_run" ./lintavo_backend.exe -h 2>&1 || true)
[[ "$usage" == *"Usage of lintavo_backend"* ]] || fail "lintavo_backend.exe -h printed: $usage"
for _ in 1 2 3; do
  port=$(free_port)
  status=0
  hello_and_exit "$port" "$work/win.log" "$wine_run" ./lintavo_backend.exe -port "$port" || status=$?
  [[ $status -eq 75 ]] || break
done
[[ $status -eq 0 ]] || fail "no free port for the zipped back end"
status=0
printf '\n' | timeout 120 "$wine_run" ./lintavo_repair.exe >"$work/repair.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "lintavo_repair.exe ended with status $status: $(cat "$work/repair.out")"
[[ -s "$work/win/lintavo_repair.log" ]] || fail "lintavo_repair.exe wrote no log beside it"
echo "install test: the zipped programs run under wine from an unpacked folder"
