#!/usr/bin/env bash
# A whole run of the Linux build against a running fake client, in a PID
# namespace of its own: the tool stops every process that matches its name
# rule, so it must not see the processes of other tests or of the person
# running the suite.
#   linux_run.sh <lintavo_repair> <fake client program> [--other-users]
# With --other-users (needs root; 77 otherwise) the data folder belongs to
# the account daemon, whose clients run beside one of nobody's: the tool,
# run as root, stops only daemon's, starts the client again as daemon, and
# leaves nobody's client running.
set -uo pipefail
tool=$(realpath "$1") client=$(realpath "$2") others=${3:-}
if [[ -n $others && $(id -u) != 0 ]]; then
  echo "not root: skipping the run among other users' clients"
  exit 77
fi
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "no PID namespace allowed here: skipping the whole run"
  exit 77
fi
if [[ "${LNV_IN_NAMESPACE:-}" != 1 ]]; then
  LNV_IN_NAMESPACE=1 exec unshare --pid --fork --mount-proc "$0" "$@"
fi

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d /tmp/lnv-repair-run-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config LC_ALL=C.UTF-8
data=$XDG_CONFIG_HOME/Lintavo
mkdir -p "$HOME" "$scratch/work" "$scratch/app/Lintavo"
for f in avatars data "Local Storage"; do mkdir -p "$data/$f" && echo "$f" > "$data/$f/kept.txt"; done
echo cache > "$data/cache.db"
program=$scratch/app/Lintavo/lintavo
cp "$client" "$program"
as_owner=()
if [[ -n $others ]]; then
  owner=$(id -u daemon) owner_group=$(id -g daemon)
  chmod 755 "$scratch"
  chown -R daemon: "$XDG_CONFIG_HOME"
  as_owner=(setpriv --reuid=daemon --regid=daemon --init-groups)
  mkdir -p "$scratch/nobody"
  cp "$client" "$scratch/nobody/lintavo"
  setpriv --reuid=nobody --regid=65534 --clear-groups "$scratch/nobody/lintavo" &
  foreign=$!
fi

"${as_owner[@]}" "$program" &
first=$!
"${as_owner[@]}" "$program" --ignore-term &
stubborn=$!
sleep 0.2

output=$(cd "$scratch/work" && printf '\n' | "$tool")
status=$?
[[ $status == 0 ]] || fail "exit status $status"
expect_line() { grep -qxF -- "$1" <<<"$output" || fail "no console line [$1]"; }
expect_line "找到Lintavo目录: $data"
expect_line "检测到Lintavo正在运行，正在关闭..."
expect_line "已关闭Lintavo"
expect_line "正在移动文件夹 3/4: Local Storage"
expect_line "提示：未找到文件夹 'Partitions'，这可能是正常的，继续处理下一个..."
expect_line "正在启动Lintavo: $program"
expect_line "Lintavo启动成功！"

for pid in $first $stubborn; do
  wait "$pid" 2>/dev/null
  [[ -d /proc/$pid && $(awk '{print $3}' "/proc/$pid/stat") != Z ]] && fail "client $pid still runs"
done
restarted=$(pgrep -x lintavo | grep -vx "${foreign:-none}" | head -1)
if [[ -z "$restarted" ]]; then
  fail "the client was not started again"
else
  [[ $(readlink "/proc/$restarted/cwd") == "$scratch/app/Lintavo" ]] || fail "started outside its folder"
  [[ $(readlink "/proc/$restarted/exe") == "$program" ]] || fail "started $(readlink "/proc/$restarted/exe")"
  if [[ -n $others ]]; then
    status_of() { awk -v key="$1:" '$1 == key { $1 = ""; print substr($0, 2) }' "/proc/$restarted/status"; }
    [[ $(status_of Uid) == "$owner $owner $owner $owner" ]] || fail "started with uids [$(status_of Uid)]"
    [[ $(status_of Gid) == "$owner_group $owner_group $owner_group $owner_group" ]] ||
      fail "started with gids [$(status_of Gid)]"
    [[ $(status_of Groups) == "$(id -G daemon)" ]] || fail "started with groups [$(status_of Groups)]"
  fi
  kill "$restarted"
fi
if [[ -n $others ]]; then
  if [[ -d /proc/$foreign && $(awk '{print $3}' "/proc/$foreign/stat") != Z ]]; then
    kill "$foreign"
  else
    fail "nobody's client was stopped"
  fi
  [[ $(stat -c %u "$data") == "$owner" ]] || fail "the new data folder is not daemon's"
  grep -qxE '[0-9/]+ [0-9:]+ 未处理其他用户的进程: lintavo 65534' "$scratch/work/lintavo_repair.log" ||
    fail "nobody's client was not logged as left alone"
fi

for f in avatars data "Local Storage"; do
  [[ $(cat "$data/$f/kept.txt" 2>/dev/null) == "$f" ]] || fail "kept folder $f not moved back"
done
[[ -f "${data}_backup/cache.db" && ! -e "$data/cache.db" ]] || fail "the rest did not stay in the backup"
log=$scratch/work/lintavo_repair.log
grep -qE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 修复工具启动$' "$log" || fail "no start line in the log"
grep -qF "检测到Lintavo进程: lintavo" "$log" || fail "the client was not logged"
grep -qF "尝试终止进程: lintavo_repair" "$log" && fail "the tool tried to stop itself"

echo "$failures failure(s)"
[[ $failures == 0 ]] || { echo "console was:"; echo "$output"; }
exit $((failures > 0))
