#include "repair.hpp"

#include <algorithm>
#include <cstdio>

#include "log_line.hpp"

namespace repair {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The fields are zero-padded so that names sort by time: 17 December 2026, 09:05:07 becomes
// "20261217090507", 14 characters.
std::string Stamp(const LocalTime& t) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return out;
}

// A single-quoted PowerShell string: nothing inside is expanded. PowerShell
// ends such a string at any of five quote characters (', U+2018, U+2019,
// U+201A, U+201B) unless it is written twice, so each of them is doubled.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = 0;
    // The ASCII quote is one byte; the other four are three bytes in UTF-8, E2 80 followed by 98
    // to 9B. The length check keeps a string that ends after E2 80 from being read past its end.
    if (text[i] == '\'') length = 1;
    else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
             static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B)
      length = 3;
    if (length == 0) {
      out += text[i];
      continue;
    }
    // The whole character is written twice, never its single bytes, which would break the UTF-8:
    // it's becomes 'it''s'. The index then skips the remaining bytes of the character, as the loop
    // adds the last step itself.
    out.append(text, i, length).append(text, i, length);
    i += length - 1;
  }
  return out + "'";
}

}  // namespace

const std::vector<std::string> foldersToKeep = {"avatars", "data", "Local Storage", "Partitions"};

bool IsClientProcess(const std::string& name, long id, long ownId) {
  // The exclusions must come first: the tool's own names contain the product name too, so the test
  // below would match them and the tool could stop itself or a second copy.
  if (id == ownId || Contains(name, "Lintavo修复工具") || Contains(Lower(name), "lintavo_repair")) return false;
  return Contains(Lower(name), "lintavo") || Contains(name, "Lintavo");
}

std::string ShortcutScript(const std::string& path) {
  return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + Quoted(path) + "); Write-Output $s.TargetPath";
}

void Tool::Print(const std::string& text) { p_.Write(text + "\n"); }

void Tool::Print(const std::string& text, const std::string& value) { p_.Write(text + " " + value + "\n"); }

void Tool::Log(const std::vector<std::string>& operands) {
  // Lines are dropped while no log is open, so callers need not check whether OpenLog succeeded.
  if (logOpen_) p_.AppendLog(LogLine(p_.Now(), operands));
}

void Tool::Run() {
  // A log that cannot be opened is reported on the console but does not stop the repair.
  if (auto failure = p_.OpenLog("lintavo_repair.log"); failure.failed()) {
    Print("无法创建日志文件:", failure.text);
  } else {
    logOpen_ = true;
    Log({"修复工具启动"});
  }
  Sequence();
  if (logOpen_) p_.CloseLog();
  logOpen_ = false;
}

void Tool::Sequence() {
  if (!isAdmin()) {
    Print("此修复工具需要管理员权限，请以管理员身份运行");
    runAsAdmin();
    return;
  }
  const std::string root = p_.DataRoot();
  if (root.empty()) {
    Print("错误：无法获取APPDATA目录");
    Log({"无法获取APPDATA目录"});
    return;
  }
  const std::string data = p_.Join(root, "Lintavo");
  if (p_.State(data) == PathState::Missing) {
    Print("错误：未检测到Lintavo软件");
    Log({"未检测到Lintavo软件目录:", data});
    return;
  }
  Print("找到Lintavo目录:", data);
  Log({"找到Lintavo目录:", data});
  clientUser_ = p_.ClientUser(data);
  if (!clientUser_.ok()) Log({"无法确定Lintavo所属用户:", clientUser_.failure.text});

  if (isLintavoRunning()) {
    Print("\n检测到Lintavo正在运行，正在关闭...");
    if (!killLintavoProcess()) {
      Print("\n错误：无法自动终止Lintavo进程！");
      Print("请手动关闭Lintavo后再运行本工具。");
      return;
    }
    Print("已关闭Lintavo");
  }

  Print("\n开始修复过程...");
  Print("第1步：创建备份...");
  const std::string backup = data + "_backup";
  if (p_.State(backup) == PathState::Exists && !ClearOldBackup(backup)) return;
  if (auto failure = p_.Rename(data, backup); failure.failed()) {
    Print("\n错误：无法创建备份！");
    Print("可能原因：");
    Print("1. 文件被其他程序占用");
    Print("2. 磁盘空间不足");
    Print("3. 没有足够的权限");
    Print("\n详细错误信息:", failure.text);
    Log({"创建备份失败:", failure.text});
    return;
  }
  Print("√ 备份创建成功！");
  Print("\n第2步：创建新的Lintavo目录...");
  if (auto failure = p_.CreateFolders(data); failure.failed()) {
    Print("\n错误：无法创建新的Lintavo目录！");
    Print("详细错误信息:", failure.text);
    Log({"创建新目录失败:", failure.text});
    return;
  }

  Print("\n第3步：恢复重要数据...");
  for (std::size_t k = 0; k < foldersToKeep.size(); ++k) {
    const auto& folder = foldersToKeep[k];
    const std::string source = p_.Join(backup, folder), target = p_.Join(data, folder);
    if (p_.State(source) == PathState::Missing) {
      p_.Write("\n提示：未找到文件夹 '" + folder + "'，这可能是正常的，继续处理下一个...\n");
      Log({"警告: 源文件夹不存在:", source});
      continue;
    }
    p_.Write("\n正在移动文件夹 " + std::to_string(k + 1) + "/" + std::to_string(foldersToKeep.size()) + ": " + folder +
             "\n");
    if (auto failure = p_.Rename(source, target); failure.failed()) {
      p_.Write("\n错误：移动文件夹 '" + folder + "' 失败！\n");
      Print("详细错误信息:", failure.text);
      Log({"移动文件夹失败:", folder, failure.text});
      return;
    }
    p_.Write("√ 已完成: " + folder + "\n");
  }

  Print("\n✨ 修复完成！ ✨");
  Print(std::string(48, '-'));
  Print("按回车键启动Lintavo...");
  p_.ReadLine();
  Print("\n正在启动Lintavo...");
  startLintavo();
}

// An old backup that still holds kept sub-folders is what an earlier run
// that failed half-way left of the user's data: it is set aside under a
// dated name instead of being removed.
bool Tool::ClearOldBackup(const std::string& backup) {
  // A folder whose state cannot be read counts as present, so doubt leads to keeping the backup
  // and not to deleting it.
  const bool holdsKept = std::any_of(foldersToKeep.begin(), foldersToKeep.end(), [&](const std::string& folder) {
    return p_.State(p_.Join(backup, folder)) != PathState::Missing;
  });
  if (holdsKept) {
    // With the data folder /appdata/Lintavo the new name is, for example,
    // /appdata/Lintavo_backup_20261217090507.
    const std::string kept = backup + "_" + Stamp(p_.Now());
    Print("检测到已存在的备份中仍有重要数据，正在另存...");
    if (auto failure = p_.Rename(backup, kept); failure.failed()) {
      Print("\n错误：无法另存已存在的备份！");
      Print("详细错误信息:", failure.text);
      Log({"另存旧备份失败:", failure.text});
      return false;
    }
    Print("旧备份已另存为:", kept);
    Log({"旧备份已另存为:", kept});
    return true;
  }
  Print("检测到已存在的备份，正在删除...");
  if (auto failure = p_.RemoveTree(backup); failure.failed()) {
    Print("\n错误：无法删除已存在的备份！");
    Print("详细错误信息:", failure.text);
    Log({"删除旧备份失败:", failure.text});
    return false;
  }
  Print("已删除旧备份");
  return true;
}

bool Tool::isAdmin() { return p_.IsAdmin(); }

void Tool::runAsAdmin() {
  auto own = p_.OwnPath();
  if (!own.ok()) {
    Log({"无法获取可执行文件路径:", own.failure.text});
    return;
  }
  // The path goes in as one quoted PowerShell string: passed as a separate
  // argument, PowerShell would join it back at its blanks.
  (void)p_.Start(p_.PowerShell(),
                 {"-NoProfile", "-Command", "Start-Process -FilePath " + Quoted(own.value) + " -Verb RunAs"}, "");
}

bool Tool::isLintavoRunning() {
  auto processes = p_.Processes();
  if (!processes.ok()) {
    Log({"获取进程列表失败:", processes.failure.text});
    return false;
  }
  const long own = p_.OwnProcessId();
  for (const auto& process : processes.value) {
    auto name = p_.ProcessName(process);
    if (!name) continue;
    Log({"进程名称:", *name});
    if (!IsClientProcess(*name, process.id, own) || !OfClientUser(process, *name)) continue;
    Log({"检测到Lintavo进程:", *name});
    auto path = p_.ProcessPath(process);
    if (!path.ok()) return true;
    lintavoExePath = path.value;
    Log({"找到Lintavo可执行文件路径:", lintavoExePath});
    return true;
  }
  return false;
}

// A client process of another user, or of a user that cannot be told, is
// neither stopped nor its program remembered: the tool would otherwise start
// another user's program with the client user's, or its own, rights.
bool Tool::OfClientUser(const Process& process, const std::string& name) {
  if (!clientUser_.ok()) {
    Log({"未处理进程（无法确定Lintavo所属用户）:", name});
    return false;
  }
  auto user = p_.ProcessUser(process);
  if (!user.ok()) {
    Log({"未处理进程（无法读取其用户）:", name, user.failure.text});
    return false;
  }
  if (user.value != clientUser_.value) {
    Log({"未处理其他用户的进程:", name, user.value});
    return false;
  }
  return true;
}

bool Tool::killLintavoProcess() {
  auto processes = p_.Processes();
  if (!processes.ok()) {
    Log({"获取进程列表失败:", processes.failure.text});
    return false;
  }
  const long own = p_.OwnProcessId();
  bool stopped = false;
  for (const auto& process : processes.value) {
    auto name = p_.ProcessName(process);
    if (!name || !IsClientProcess(*name, process.id, own) || !OfClientUser(process, *name)) continue;
    Log({"尝试终止进程:", *name});
    if (auto failure = p_.Terminate(process); failure.failed()) Log({"终止进程失败:", failure.text});
    else stopped = true;
  }
  p_.Pause(std::chrono::seconds(2));
  return stopped;
}

std::string Tool::getShortcutTarget(const std::string& shortcut) {
  auto target = p_.ShortcutTarget(shortcut);
  if (!target.ok()) {
    Log({"读取快捷方式失败:", target.failure.text});
    return "";
  }
  return target.value;
}

// Tries the cheapest source first: the remembered path, then shortcuts, then the usual install
// places, and last the folders found by walking. The first existing hit is remembered for later
// calls; an empty result means nothing was found.
std::string Tool::findLintavoExe() {
  if (!lintavoExePath.empty()) return lintavoExePath;
  for (const auto& folder : p_.ShortcutFolders()) {
    auto entries = p_.List(folder);
    if (!entries.ok()) continue;
    for (const auto& name : entries.value) {
      if (!p_.IsClientShortcut(name)) continue;
      const auto target = getShortcutTarget(p_.Join(folder, name));
      // A shortcut can outlive the program it points to, so its target must exist before it is
      // accepted.
      if (target.empty() || p_.State(target) != PathState::Exists) continue;
      Log({"从桌面快捷方式找到Lintavo:", target});
      lintavoExePath = target;
      return target;
    }
  }
  std::vector<std::string> candidates = p_.InstallPaths();
  for (const auto& root : p_.WalkRoots())
    for (auto& found : p_.Walk(root, p_.ClientFileName(), "Lintavo")) candidates.push_back(std::move(found));
  for (const auto& candidate : candidates) {
    if (p_.State(candidate) != PathState::Exists) continue;
    Log({"找到Lintavo可执行文件:", candidate});
    lintavoExePath = candidate;
    return candidate;
  }
  return "";
}

void Tool::startLintavo() {
  const std::string program = findLintavoExe();
  if (program.empty()) {
    Print("\n无法找到Lintavo程序，请手动启动Lintavo。");
    Log({"无法找到Lintavo可执行文件"});
    return;
  }
  p_.Write("\n正在启动Lintavo: " + program + "\n");
  const Failure failure =
      clientUser_.ok() ? p_.StartAsUser(clientUser_.value, program, p_.Parent(program)) : clientUser_.failure;
  if (failure.failed()) {
    Print("启动Lintavo失败，请手动启动。");
    Log({"启动Lintavo失败:", failure.text});
    return;
  }
  Print("Lintavo启动成功！");
}

}  // namespace repair
