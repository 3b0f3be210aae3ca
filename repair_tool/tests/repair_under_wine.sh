#!/usr/bin/env bash
# Runs the Windows build of the repair tool under wine over a prepared data
# folder, twice, and checks the console transcript, the log and where every
# folder and file ended up.
#   repair_under_wine.sh <lintavo_repair.exe> <wine prefix folder>
# The first run sets aside an old backup that still holds a kept folder; the
# second removes the backup the first one left, a read-only file included.
# Ends with 77 (skipped) when wine cannot start here.
set -euo pipefail
tool=$(realpath "$1")
# UTF-8 output whatever the caller's locale (wine_prefix_ready).
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX
skip() { echo "wine cannot start here: skipping the Windows run"; exit 77; }
source "$(dirname "$0")/../../cmake/wine_prefix.sh"
wine_prefix_ready >/dev/null || skip
wineserver -p 30 || true  # one server for all the calls below, unless one runs already
work=$(mktemp -d)
trap 'wineserver -k || true; rm -rf "$work"' EXIT
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r') || skip
[[ -n $appdata && $appdata != %APPDATA% ]] || skip
roaming=$(winepath -u "$appdata" 2>/dev/null | tr -d '\r')
failures=0
# This prefix has no shell window, so the signed-in user is not known: the
# tool leaves every process alone and would start no client.
no_user="无法确定Lintavo所属用户: no shell window: the signed-in user is not known"

fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# same <what> <got> <wanted>: whole texts, a diff when they differ.
same() {
  if [[ "$2" != "$3" ]]; then
    fail "$1:"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed 's/^/    /' || true
  fi
}
# Every folder and file of the client's below the data root, the dated name
# of a set-aside backup written Lintavo_backup_STAMP.
tree() {
  (cd "$roaming" && find Lintavo* | sed -E 's/^Lintavo_backup_[0-9]{14}/Lintavo_backup_STAMP/' | LC_ALL=C sort)
}
# The log's operands with the lines naming every running process left out;
# each line must start with its local time.
log_operands() {
  local line
  while IFS= read -r line; do
    [[ $line =~ ^[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ (.*)$ ]] || { fail "log line [$line]"; continue; }
    [[ ${BASH_REMATCH[1]} == 进程名称:* ]] || printf '%s\n' "${BASH_REMATCH[1]}"
  done <"$work/lintavo_repair.log"
}
run_tool() {  # sets transcript and status
  status=0
  transcript=$(cd "$work" && printf '\n' | wine "$tool" 2>/dev/null | tr -d '\r') || status=$?
  [[ $status == 0 ]] || fail "exit status $status"
}
# The transcript from the backup step on; $1 is what the step says of the
# old backup.
transcript_after() {
  cat <<EOF
找到Lintavo目录: $appdata\\Lintavo

开始修复过程...
第1步：创建备份...
$1
√ 备份创建成功！

第2步：创建新的Lintavo目录...

第3步：恢复重要数据...

正在移动文件夹 1/4: avatars
√ 已完成: avatars

提示：未找到文件夹 'data'，这可能是正常的，继续处理下一个...

正在移动文件夹 3/4: Local Storage
√ 已完成: Local Storage

正在移动文件夹 4/4: Partitions
√ 已完成: Partitions

✨ 修复完成！ ✨
------------------------------------------------
按回车键启动Lintavo...

正在启动Lintavo...

无法找到Lintavo程序，请手动启动Lintavo。
EOF
}

# Kept folders with a file each, "data" missing, stray entries, and an old
# backup that still holds a kept folder.
rm -rf "$roaming"/Lintavo*
data=$roaming/Lintavo
mkdir -p "$data/avatars" "$data/Local Storage/leveldb" "$data/Partitions/默认" "$data/Cache" \
  "$roaming/Lintavo_backup/data"
echo a >"$data/avatars/me.png"
echo b >"$data/Local Storage/leveldb/000003.log"
echo c >"$data/Partitions/默认/设置.json"
echo d >"$data/Cache/entry"
echo e >"$data/stray.txt"
echo f >"$roaming/Lintavo_backup/data/earlier.db"
echo g >"$roaming/Lintavo_backup/note.txt"

run_tool
if [[ $transcript == 此修复工具需要管理员权限* ]]; then
  # Wine denied the raw disk: the tool asks for elevation and ends there.
  echo "NOTE: not elevated under wine: only the not-elevated path is checked"
  same "not-elevated transcript" "$transcript" "此修复工具需要管理员权限，请以管理员身份运行"
  same "not-elevated log" "$(log_operands)" "修复工具启动"
  same "folders untouched" "$(cd "$roaming" && ls -d Lintavo*)" "$(printf '%s\n' Lintavo Lintavo_backup)"
  echo "$failures failure(s)"
  exit $((failures > 0))
fi

kept=$(cd "$roaming" && { ls -d Lintavo_backup_* 2>/dev/null || true; })
[[ $kept =~ ^Lintavo_backup_[0-9]{14}$ ]] || fail "one old backup set aside under a dated name: got [$kept]"
same "first transcript" "$transcript" "$(transcript_after "检测到已存在的备份中仍有重要数据，正在另存...
旧备份已另存为: $appdata\\$kept")"
same "first log" "$(log_operands)" "修复工具启动
找到Lintavo目录: $appdata\\Lintavo
$no_user
旧备份已另存为: $appdata\\$kept
警告: 源文件夹不存在: $appdata\\Lintavo_backup\\data
无法找到Lintavo可执行文件"
grep -q "进程名称: $(basename "$tool")\$" "$work/lintavo_repair.log" || fail "the log lists no process of the tool's name"
same "folders after the first run" "$(tree)" "Lintavo
Lintavo/Local Storage
Lintavo/Local Storage/leveldb
Lintavo/Local Storage/leveldb/000003.log
Lintavo/Partitions
Lintavo/Partitions/默认
Lintavo/Partitions/默认/设置.json
Lintavo/avatars
Lintavo/avatars/me.png
Lintavo_backup
Lintavo_backup/Cache
Lintavo_backup/Cache/entry
Lintavo_backup/stray.txt
Lintavo_backup_STAMP
Lintavo_backup_STAMP/data
Lintavo_backup_STAMP/data/earlier.db
Lintavo_backup_STAMP/note.txt"

# The backup left now holds no kept folder: it is removed, its read-only
# file too, and the log grows.
chmod a-w "$roaming/Lintavo_backup/Cache/entry"
cp "$work/lintavo_repair.log" "$work/first.log"
run_tool
same "second transcript" "$transcript" "$(transcript_after "检测到已存在的备份，正在删除...
已删除旧备份")"
cmp -s -n "$(stat -c %s "$work/first.log")" "$work/first.log" "$work/lintavo_repair.log" ||
  fail "the second run does not append to the first run's log"
same "second log" "$(log_operands | tail -n +7)" "修复工具启动
找到Lintavo目录: $appdata\\Lintavo
$no_user
警告: 源文件夹不存在: $appdata\\Lintavo_backup\\data
无法找到Lintavo可执行文件"
same "folders after the second run" "$(tree)" "Lintavo
Lintavo/Local Storage
Lintavo/Local Storage/leveldb
Lintavo/Local Storage/leveldb/000003.log
Lintavo/Partitions
Lintavo/Partitions/默认
Lintavo/Partitions/默认/设置.json
Lintavo/avatars
Lintavo/avatars/me.png
Lintavo_backup
Lintavo_backup_STAMP
Lintavo_backup_STAMP/data
Lintavo_backup_STAMP/data/earlier.db
Lintavo_backup_STAMP/note.txt"

echo "$failures failure(s)"
exit $((failures > 0))
