#!/usr/bin/env bash
# A whole run of the Linux build against a running fake client, in a PID
# namespace of its own: the tool stops every process that matches its name
# rule, so it must not see the processes of other tests or of the person
# running the suite.
#   linux_run.sh <lintavo_repair> <fake client program>
set -uo pipefail
tool=$(realpath "$1") client=$(realpath "$2")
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

"$program" &
first=$!
"$program" --ignore-term &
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
restarted=$(pgrep -x lintavo | head -1)
if [[ -z "$restarted" ]]; then
  fail "the client was not started again"
else
  [[ $(readlink "/proc/$restarted/cwd") == "$scratch/app/Lintavo" ]] || fail "started outside its folder"
  kill "$restarted"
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
