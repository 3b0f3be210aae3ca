/*
 * Drives the repair tool against an in-memory fake platform and checks its helper functions
 * directly. The table test prepares a healthy data folder for each case, lets the case change it,
 * runs the tool once, and then compares the console text, the log lines and the state the run left
 * behind. Expected texts are put together from constants that each cover a stretch of output, in
 * the order the run prints them, so a case shows at which point its run departs from a whole
 * repair. The remaining tests cover the rule for recognising client processes, the quoting of the
 * shortcut script and the format of log lines.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.hpp"
#include "log_line.hpp"
#include "powershell_string.hpp"
#include "repair.hpp"

using repair::testing::FakePlatform;
using repair::testing::FakeProcess;

namespace {

// The two names differ only by the suffix "_backup", the path the tool derives when it renames the
// data folder. The strings below are built from D at start-up, so D must stay defined above them
// in this file.
const std::string D = "/appdata/Lintavo", B = "/appdata/Lintavo_backup";
// The order matters: it is the order in which the run handles the folders, and so the order of the
// numbered messages and of the warnings in the expected texts.
const std::vector<std::string> kKept = {"avatars", "data", "Local Storage", "Partitions"};

// A data folder with the four kept folders (a file in each), a stray file,
// no client running and the client installed in the first install folder.
void Standard(FakePlatform& p) {
  // The assignment replaces whatever the fake held, so this has to come before a case's own
  // changes.
  p.folders = {"/appdata", D, "/pf/Lintavo"};
  for (const auto& f : kKept) {
    p.folders.insert(D + "/" + f);
    p.files.insert(D + "/" + f + "/keep.bin");
  }
  // This file tells where the old data folder went: under D nothing has been renamed yet, under B
  // the backup was made and the file stayed in it.
  p.files.insert(D + "/cache.db");
  // With no process and no shortcut to learn a path from, this copy is what the search for the
  // program ends on.
  p.files.insert("/pf/Lintavo/Lintavo.exe");
}

const std::string kFound = "找到Lintavo目录: " + D + "\n";
// Ends right after the heading of step 1, so that cases with an old backup or a failing rename can
// put their own lines before kNewFolder.
const std::string kBackup = "\n开始修复过程...\n第1步：创建备份...\n";
// Starts with the success line of step 1 and ends with the heading of step 3. A case that fails in
// between has to spell out its part of this text itself.
const std::string kNewFolder = "√ 备份创建成功！\n\n第2步：创建新的Lintavo目录...\n\n第3步：恢复重要数据...\n";
// `k` is the folder's place in the kept list, not a count of moves: with avatars missing, data is
// still announced as 2/4.
std::string Moved(int k, const std::string& f) {
  return "\n正在移动文件夹 " + std::to_string(k) + "/4: " + f + "\n√ 已完成: " + f + "\n";
}
// A missing folder is only a notice and the run carries on; unlike a move it prints no number, yet
// its place in the list is used up.
std::string Missing(const std::string& f) {
  return "\n提示：未找到文件夹 '" + f + "'，这可能是正常的，继续处理下一个...\n";
}
const std::string kAllMoved =
    Moved(1, "avatars") + Moved(2, "data") + Moved(3, "Local Storage") + Moved(4, "Partitions");
// Holds the prompt for the Enter key and the line printed after it. The fake answers the prompt,
// which the first case checks through `linesRead`.
const std::string kComplete =
    "\n✨ 修复完成！ ✨\n------------------------------------------------\n按回车键启动Lintavo...\n\n正在启动Lintavo...\n";
// Only for a start that succeeds; the cases where it fails write the first line and the failure
// message out.
std::string Started(const std::string& program) { return "\n正在启动Lintavo: " + program + "\nLintavo启动成功！\n"; }
const std::string kInstalled = "/pf/Lintavo/Lintavo.exe";

// One scenario: `setup` changes the standard state before the run, and `check` looks at the fake
// afterwards for what the transcript and log cannot show.
struct Case {
  const char* name;
  std::function<void(FakePlatform&)> setup;
  std::string transcript;
  // Compared as a whole, so order and repetitions count. An empty list also means that no log was
  // opened, and then the run is expected not to close one.
  std::vector<std::string> log;  // without the time stamp
  // The default does nothing, so a case that is settled by its texts can leave this out.
  std::function<void(FakePlatform&)> check = [](FakePlatform&) {};
};

}  // namespace

TEST(RepairRun, TranscriptsAndLogs) {
  const Case cases[] = {
      {"a whole repair",
       [](FakePlatform&) {},
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "找到Lintavo可执行文件: " + kInstalled},
       [](FakePlatform& p) {
         for (const auto& f : kKept) EXPECT_TRUE(p.files.count(D + "/" + f + "/keep.bin")) << f;
         // The whole data folder is renamed and only the kept folders are moved back, so the stray
         // file must be found under B and no longer under D.
         EXPECT_TRUE(p.files.count(B + "/cache.db")) << "the rest stays in the backup";
         EXPECT_FALSE(p.files.count(D + "/cache.db"));
         EXPECT_EQ(p.linesRead, 1);
         // The fake records the user, the program and, after the @, the working folder, which is
         // the program's own folder.
         EXPECT_EQ(p.started, std::vector<std::string>{"as alice: " + kInstalled + " @ /pf/Lintavo"})
             << "started as the client's user";
       }},
      {"not elevated",
       [](FakePlatform& p) {
         p.admin = false;
         // The apostrophe is there for the quoting: inside a single-quoted PowerShell string it
         // has to be doubled, so O'Neil must come out as O''Neil.
         p.ownPath = "C:/Users/John O'Neil/Lintavo修复工具.exe";
       },
       "此修复工具需要管理员权限，请以管理员身份运行\n",
       {"修复工具启动"},
       [](FakePlatform& p) {
         // The record has no "as alice" because this start asks for elevation for the tool itself
         // and does not launch the client. Nothing follows the @ since no working folder is given.
         EXPECT_EQ(p.started, std::vector<std::string>{p.PowerShell() +
                                                       " -NoProfile -Command Start-Process -FilePath "
                                                       "'C:/Users/John O''Neil/Lintavo修复工具.exe' -Verb RunAs @ "})
             << "the system's PowerShell; the path stays one quoted string";
         EXPECT_TRUE(p.files.count(D + "/cache.db")) << "nothing touched";
       }},
      {"not elevated, own path unknown",
       [](FakePlatform& p) {
         p.admin = false;
         // The user sees the same message as in the case before; only the log tells why the tool
         // could not start itself again.
         p.ownPathFailure = "no module";
       },
       "此修复工具需要管理员权限，请以管理员身份运行\n",
       {"修复工具启动", "无法获取可执行文件路径: no module"},
       [](FakePlatform& p) { EXPECT_TRUE(p.started.empty()); }},
      {"no data root",
       [](FakePlatform& p) { p.dataRoot.clear(); },
       "错误：无法获取APPDATA目录\n",
       {"修复工具启动", "无法获取APPDATA目录"}},
      {"no data folder",
       [](FakePlatform& p) { p.folders.erase(D); },
       "错误：未检测到Lintavo软件\n",
       {"修复工具启动", "未检测到Lintavo软件目录: " + D}},
      {"a data folder whose status cannot be read counts as there",
       [](FakePlatform& p) { p.unreadable.insert(D); },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "找到Lintavo可执行文件: " + kInstalled}},
      {"none of the kept folders",
       [](FakePlatform& p) {
         // The data folder itself stays, so the backup succeeds. The warnings name paths under B
         // because the kept folders are looked for after the rename.
         for (const auto& f : kKept) p.RemoveTree(D + "/" + f);
       },
       kFound + kBackup + kNewFolder + Missing("avatars") + Missing("data") + Missing("Local Storage") +
           Missing("Partitions") + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "警告: 源文件夹不存在: " + B + "/avatars",
        "警告: 源文件夹不存在: " + B + "/data", "警告: 源文件夹不存在: " + B + "/Local Storage",
        "警告: 源文件夹不存在: " + B + "/Partitions", "找到Lintavo可执行文件: " + kInstalled},
       [](FakePlatform& p) { EXPECT_TRUE(p.List(D).value.empty()) << "the new folder stays empty"; }},
      {"avatars missing: data is 2/4",
       [](FakePlatform& p) { p.RemoveTree(D + "/avatars"); },
       kFound + kBackup + kNewFolder + Missing("avatars") + Moved(2, "data") + Moved(3, "Local Storage") +
           Moved(4, "Partitions") + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "警告: 源文件夹不存在: " + B + "/avatars",
        "找到Lintavo可执行文件: " + kInstalled}},
      {"an old backup without kept folders is removed",
       [](FakePlatform& p) {
         // Nothing in this old backup carries a kept name, so it is deleted to make way for the
         // new one.
         p.folders.insert(B);
         p.files.insert(B + "/old.log");
       },
       kFound + kBackup + "检测到已存在的备份，正在删除...\n已删除旧备份\n" + kNewFolder + kAllMoved + kComplete +
           Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "找到Lintavo可执行文件: " + kInstalled},
       [](FakePlatform& p) { EXPECT_FALSE(p.files.count(B + "/old.log")); }},
      {"an old backup holding a kept folder is set aside",
       [](FakePlatform& p) {
         // One kept folder is enough to save the old backup from deletion. Its new name ends in
         // the fake clock's time without separators: 2026/12/17 09:05:07 becomes 20261217090507.
         p.folders.insert({B, B + "/Local Storage"});
         p.files.insert(B + "/Local Storage/only-copy.ldb");
       },
       kFound + kBackup + "检测到已存在的备份中仍有重要数据，正在另存...\n旧备份已另存为: " + B + "_20261217090507\n" +
           kNewFolder + kAllMoved + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "旧备份已另存为: " + B + "_20261217090507",
        "找到Lintavo可执行文件: " + kInstalled},
       [](FakePlatform& p) { EXPECT_TRUE(p.files.count(B + "_20261217090507/Local Storage/only-copy.ldb")); }},
      {"an old backup that cannot be removed",
       [](FakePlatform& p) {
         p.folders.insert(B);
         // The old backup must be gone before the data folder can take its name, so the run ends
         // here with the data folder as it was.
         p.failRemove[B] = "permission denied";
       },
       kFound + kBackup +
           "检测到已存在的备份，正在删除...\n\n错误：无法删除已存在的备份！\n详细错误信息: permission denied\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "删除旧备份失败: permission denied"},
       [](FakePlatform& p) { EXPECT_TRUE(p.files.count(D + "/cache.db")); }},
      {"the backup cannot be made",
       [](FakePlatform& p) { p.failRename[D] = "sharing violation"; },
       kFound + kBackup +
           "\n错误：无法创建备份！\n可能原因：\n1. 文件被其他程序占用\n2. 磁盘空间不足\n3. 没有足够的权限\n\n详细错误信息: "
           "sharing violation\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "创建备份失败: sharing violation"}},
      {"the new folder cannot be made",
       [](FakePlatform& p) { p.failCreate[D] = "disk full"; },
       kFound + kBackup +
           "√ 备份创建成功！\n\n第2步：创建新的Lintavo目录...\n\n错误：无法创建新的Lintavo目录！\n详细错误信息: "
           "disk full\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "创建新目录失败: disk full"},
       [](FakePlatform& p) { EXPECT_TRUE(p.files.count(B + "/data/keep.bin")) << "all data in the backup"; }},
      {"a kept folder cannot be moved",
       [](FakePlatform& p) { p.failRename[B + "/data"] = "in use"; },
       kFound + kBackup + kNewFolder + Moved(1, "avatars") +
           "\n正在移动文件夹 2/4: data\n\n错误：移动文件夹 'data' 失败！\n详细错误信息: in use\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "移动文件夹失败: data in use"},
       [](FakePlatform& p) {
         // The run stops at the first folder that fails and undoes nothing: avatars, moved before
         // it, is in the new folder, while Partitions, which comes later, is still in the backup.
         EXPECT_TRUE(p.files.count(D + "/avatars/keep.bin"));
         EXPECT_TRUE(p.files.count(B + "/Partitions/keep.bin"));
         EXPECT_TRUE(p.started.empty());
       }},
      {"no log file",
       [](FakePlatform& p) { p.logFailure = "read-only folder"; },
       "无法创建日志文件: read-only folder\n" + kFound + kBackup + kNewFolder + kAllMoved + kComplete +
           Started(kInstalled),
       {},
       [](FakePlatform& p) { EXPECT_FALSE(p.logClosed); }},
      {"several clients: all stopped, one success is enough, never the tool itself",
       [](FakePlatform& p) {
         p.ownId = 40;
         // The trailing true makes stopping process 20 fail, while 21 can be stopped. Process 11
         // has no readable name and leaves no log line, and 30 and 40 are repair tools, not
         // clients. The log shows two passes: the search ends at 20, the first client, and the
         // stopping pass then tries 20 and 21.
         p.processes = {{10, "explorer.exe", "/w/explorer.exe"},
                        {11, std::nullopt, ""},
                        {20, "Lintavo.exe", "/apps/Lintavo/Lintavo.exe", true},
                        {21, "lintavo_backend.exe", "/apps/Lintavo/lintavo_backend.exe"},
                        {30, "Lintavo修复工具.exe", "/tool/Lintavo修复工具.exe"},
                        {40, "lintavo_repair", "/tool/lintavo_repair"}};
       },
       kFound + "\n检测到Lintavo正在运行，正在关闭...\n已关闭Lintavo\n" + kBackup + kNewFolder + kAllMoved + kComplete +
           Started("/apps/Lintavo/Lintavo.exe"),
       {"修复工具启动", "找到Lintavo目录: " + D, "进程名称: explorer.exe", "进程名称: Lintavo.exe",
        "检测到Lintavo进程: Lintavo.exe", "找到Lintavo可执行文件路径: /apps/Lintavo/Lintavo.exe",
        "尝试终止进程: Lintavo.exe", "终止进程失败: access denied: 20", "尝试终止进程: lintavo_backend.exe"},
       [](FakePlatform& p) {
         // One pause for the whole pass, not one for each process.
         EXPECT_EQ(p.pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
         // Indexes are places in the list above: 3 is the backend with id 21, 4 and 5 are the two
         // repair tools.
         EXPECT_TRUE(p.processes[3].stopped);
         EXPECT_FALSE(p.processes[4].stopped);
         EXPECT_FALSE(p.processes[5].stopped);
         EXPECT_EQ(p.started, std::vector<std::string>{"as alice: /apps/Lintavo/Lintavo.exe @ /apps/Lintavo"})
             << "the learned path is used without an existence check";
       }},
      {"clients of other users, or of a user that cannot be read, are neither stopped nor remembered",
       [](FakePlatform& p) {
         // The last field is the owner: another user, then one that cannot be read, then the
         // fake's default, which is the client's user. Both passes meet the first two, so the log
         // holds each of the "not handled" lines twice, and only process 22 is stopped.
         p.processes = {{20, "Lintavo.exe", "/home/bob/evil/Lintavo.exe", false, false, "bob"},
                        {21, "lintavo_backend.exe", "/srv/lintavo_backend.exe", false, false, ""},
                        {22, "Lintavo.exe", "/apps/Lintavo/Lintavo.exe"}};
       },
       kFound + "\n检测到Lintavo正在运行，正在关闭...\n已关闭Lintavo\n" + kBackup + kNewFolder + kAllMoved + kComplete +
           Started("/apps/Lintavo/Lintavo.exe"),
       {"修复工具启动", "找到Lintavo目录: " + D, "进程名称: Lintavo.exe", "未处理其他用户的进程: Lintavo.exe bob",
        "进程名称: lintavo_backend.exe", "未处理进程（无法读取其用户）: lintavo_backend.exe access denied",
        "进程名称: Lintavo.exe", "检测到Lintavo进程: Lintavo.exe",
        "找到Lintavo可执行文件路径: /apps/Lintavo/Lintavo.exe", "未处理其他用户的进程: Lintavo.exe bob",
        "未处理进程（无法读取其用户）: lintavo_backend.exe access denied", "尝试终止进程: Lintavo.exe"},
       [](FakePlatform& p) {
         EXPECT_FALSE(p.processes[0].stopped);
         EXPECT_FALSE(p.processes[1].stopped);
         EXPECT_TRUE(p.processes[2].stopped);
         EXPECT_EQ(p.started, std::vector<std::string>{"as alice: /apps/Lintavo/Lintavo.exe @ /apps/Lintavo"});
       }},
      {"only another user's client runs: the repair goes on, its program is not the one started",
       [](FakePlatform& p) {
         // The name matches but the owner does not, so no client counts as running: no closing
         // message, no pause, and the program comes from the install folder.
         p.processes = {{20, "lintavo", "/home/bob/lintavo", false, false, "bob"}};
       },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "进程名称: lintavo", "未处理其他用户的进程: lintavo bob",
        "找到Lintavo可执行文件: " + kInstalled},
       [](FakePlatform& p) {
         EXPECT_FALSE(p.processes[0].stopped);
         EXPECT_EQ(p.pauses.size(), 0u);
         EXPECT_EQ(p.started, std::vector<std::string>{"as alice: " + kInstalled + " @ /pf/Lintavo"});
       }},
      {"the client's user cannot be told: nothing is stopped and nothing started",
       [](FakePlatform& p) {
         // The user is asked for before the processes are looked at, and the failure does not end
         // the run. Without a user no process can be matched to an owner, and the final start
         // fails with the same reason, so the data is repaired but the client has to be started by
         // hand.
         p.clientUserFailure = "no shell window";
         p.processes = {{20, "Lintavo.exe", "/apps/Lintavo/Lintavo.exe"}};
       },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + "\n正在启动Lintavo: " + kInstalled +
           "\n启动Lintavo失败，请手动启动。\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "无法确定Lintavo所属用户: no shell window", "进程名称: Lintavo.exe",
        "未处理进程（无法确定Lintavo所属用户）: Lintavo.exe", "找到Lintavo可执行文件: " + kInstalled,
        "启动Lintavo失败: no shell window"},
       [](FakePlatform& p) {
         EXPECT_FALSE(p.processes[0].stopped);
         EXPECT_TRUE(p.started.empty());
       }},
      {"a client that cannot be stopped",
       [](FakePlatform& p) {
         // The upper-case name must still match. The empty path leaves out the log line about a
         // found program, and with no other client to stop, the one failure ends the run before
         // the data is touched.
         p.processes = {{20, "LINTAVO.EXE", "", true}};
       },
       kFound +
           "\n检测到Lintavo正在运行，正在关闭...\n\n错误：无法自动终止Lintavo进程！\n请手动关闭Lintavo后再运行本工具。\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "进程名称: LINTAVO.EXE", "检测到Lintavo进程: LINTAVO.EXE",
        "尝试终止进程: LINTAVO.EXE", "终止进程失败: access denied: 20"},
       [](FakePlatform& p) {
         EXPECT_EQ(p.pauses.size(), 1u) << "the pause follows a failure too";
         EXPECT_TRUE(p.files.count(D + "/cache.db"));
       }},
      {"no process list",
       [](FakePlatform& p) { p.processListFailure = "snapshot failed"; },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started(kInstalled),
       {"修复工具启动", "找到Lintavo目录: " + D, "获取进程列表失败: snapshot failed",
        "找到Lintavo可执行文件: " + kInstalled}},
      {"shortcuts: a stale target is passed over, an upper-case extension qualifies",
       [](FakePlatform& p) {
         // Desktop shortcuts win over the install folder, as the standard program is still there
         // but not chosen.
         p.folders.insert({"/home/Desktop", "/public/Desktop", "/apps"});
         p.files.insert({"/home/Desktop/A Lintavo.lnk", "/home/Desktop/notes.txt", "/public/Desktop/LINTAVO.LNK",
                         "/apps/Lintavo.exe"});
         // The first target does not exist in the fake and is dropped without a log line; the
         // second does, and its shortcut also tests that name and extension match in any case.
         p.shortcuts = {{"/home/Desktop/A Lintavo.lnk", "/gone/Lintavo.exe"},
                        {"/public/Desktop/LINTAVO.LNK", "/apps/Lintavo.exe"}};
       },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started("/apps/Lintavo.exe"),
       {"修复工具启动", "找到Lintavo目录: " + D, "从桌面快捷方式找到Lintavo: /apps/Lintavo.exe"}},
      {"a shortcut that cannot be read, then the install-folder walk",
       [](FakePlatform& p) {
         // With the standard program gone and the shortcut unreadable, only the walk through the
         // install folders is left. It must pick the copy below "Vendor Lintavo", not the one
         // nested below "Other".
         p.files.erase(kInstalled);
         p.folders.insert("/home/Desktop");
         p.files.insert(
             {"/home/Desktop/Lintavo.lnk", "/pd/Other/Lintavo/Lintavo.exe", "/pd/Vendor Lintavo/bin/Lintavo.exe"});
         p.shortcutFailure = "powershell not found";
       },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + Started("/pd/Vendor Lintavo/bin/Lintavo.exe"),
       {"修复工具启动", "找到Lintavo目录: " + D, "读取快捷方式失败: powershell not found",
        "找到Lintavo可执行文件: /pd/Vendor Lintavo/bin/Lintavo.exe"}},
      {"no program",
       [](FakePlatform& p) { p.files.erase(kInstalled); },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + "\n无法找到Lintavo程序，请手动启动Lintavo。\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "无法找到Lintavo可执行文件"}},
      {"the program cannot be started",
       [](FakePlatform& p) { p.startFailure = "bad image"; },
       kFound + kBackup + kNewFolder + kAllMoved + kComplete + "\n正在启动Lintavo: " + kInstalled +
           "\n启动Lintavo失败，请手动启动。\n",
       {"修复工具启动", "找到Lintavo目录: " + D, "找到Lintavo可执行文件: " + kInstalled, "启动Lintavo失败: bad image"}},
  };
  for (const auto& c : cases) {
    // A new fake for each case, so that files, processes and injected failures cannot carry over
    // into the next one.
    FakePlatform p;
    Standard(p);
    // Has to follow Standard, since many cases erase or add to what it put there.
    c.setup(p);
    repair::Tool(p).Run();
    EXPECT_EQ(p.transcript, c.transcript) << c.name;
    std::vector<std::string> log;
    for (const auto& line : p.logLines) {
      EXPECT_TRUE(line.starts_with("2026/12/17 09:05:07 ") && line.ends_with("\n")) << c.name << ": " << line;
      // The stamp with its trailing space is 20 characters and the newline one more, hence 21. A
      // line with an 18-byte message is 39 bytes long, and substr(20, 18) gives just the message.
      log.push_back(line.substr(20, line.size() - 21));
    }
    EXPECT_EQ(log, c.log) << c.name;
    // Ties closing to opening: a run that logged must close its log, and the run whose log could
    // not be created must not.
    EXPECT_EQ(p.logClosed, c.log.size() > 0) << c.name;
    c.check(p);
  }
}

TEST(RepairRun, ClientProcessRule) {
  struct Case {
    std::string name;
    long id;
    bool client;
  };
  // Matching ignores case and accepts further text after the name, as in lintavo_backend. Repair
  // tools are ruled out by name even under a foreign id, as "Lintavo_Repair.exe" with id 5 shows,
  // and "lintav.exe" is one letter short.
  const Case cases[] = {{"Lintavo.exe", 5, true},          {"lintavo", 5, true},
                        {"LINTAVO.EXE", 5, true},          {"lintavo_backend", 5, true},
                        {"Lintavo修复工具.exe", 5, false}, {"lintavo_repair", 9, false},
                        {"notepad.exe", 5, false},         {"lintav.exe", 5, false},
                        {"Lintavo_Repair.exe", 5, false}};
  // The third argument, 9, stands for the tool's own process id.
  for (const auto& c : cases) EXPECT_EQ(repair::IsClientProcess(c.name, c.id, 9), c.client) << c.name;
}

TEST(RepairRun, ShortcutScriptKeepsEveryPathOneString) {
  // Ends just before the opening quote, so its length is the position where the reader must find
  // the string.
  const std::string prefix = "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(";
  const std::string suffix = "); Write-Output $s.TargetPath";
  // Each of PowerShell's five single quotes, alone, doubled and closing a
  // would-be command.
  for (const std::string quote : {"'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
    // The quote stands in the middle, around a command, doubled at the start, and last, where it
    // touches the closing quote. For x' the script holds 'x''': the reader takes the first two of
    // the final three quotes as one character and the third as the end.
    for (const std::string& path : {"C:\\Users\\o" + quote + "neil\\Desktop\\Lintavo.lnk",
                                    "Lintavo" + quote + ");Remove-Item C:\\x;(" + quote + ".lnk",
                                    quote + quote + "; calc; " + quote, "x" + quote}) {
      const std::string script = repair::ShortcutScript(path);
      ASSERT_TRUE(script.starts_with(prefix)) << script;
      const auto read = repair::testing::ReadSingleQuoted(script, prefix.size());
      // Must be an ASSERT, because the lines below dereference the result.
      ASSERT_TRUE(read) << script;
      EXPECT_EQ(read->value, path) << script;
      // If a quote in the path had ended the string early, the rest of the path would show up here
      // before the suffix.
      EXPECT_EQ(script.substr(read->end), suffix) << "nothing of the name is read as script: " << script;
    }
  }
}

TEST(RepairRun, ShortcutScriptKeepsThePathQuoted) {
  EXPECT_EQ(repair::ShortcutScript("C:\\Users\\o'neil\\Desktop\\Lintavo.lnk"),
            "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('C:\\Users\\o''neil\\Desktop\\Lintavo.lnk'); "
            "Write-Output $s.TargetPath");
  // The path's own last quote is doubled and then followed by the closing one, which gives three
  // in a row.
  EXPECT_EQ(repair::ShortcutScript("a'; Remove-Item x; '"),
            "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('a''; Remove-Item x; '''); Write-Output "
            "$s.TargetPath");
}

TEST(RepairRun, LogLineFormat) {
  // Month, day, hour, minute and second are padded to two digits, and the parts are joined by
  // single spaces.
  EXPECT_EQ(repair::LogLine({2024, 5, 1, 9, 3, 7}, {"移动文件夹失败:", "data", "in use"}),
            "2024/05/01 09:03:07 移动文件夹失败: data in use\n");
  // A single part leaves no space before the newline.
  EXPECT_EQ(repair::LogLine({2024, 12, 31, 23, 59, 59}, {"修复工具启动"}), "2024/12/31 23:59:59 修复工具启动\n");
}
