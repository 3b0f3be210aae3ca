#pragma once
// An in-memory system for the repair logic: folders and files as paths, a
// process table, shortcuts, a console transcript and the log lines, with
// failures to inject per operation.
#include <algorithm>
#include <map>
#include <set>

#include "platform.hpp"

namespace repair::testing {

struct FakeProcess {
  long id;
  std::optional<std::string> name;  // nothing: unreadable
  std::string path;                 // empty: the path cannot be read
  bool refusesToStop = false;
  bool stopped = false;
  std::string user = "alice";  // empty: the user cannot be read
};

class FakePlatform : public Platform {
 public:
  // Console and log.
  std::string transcript;
  std::vector<std::string> logLines;
  std::string logFailure;  // OpenLog fails with it
  bool logClosed = false;
  int linesRead = 0;
  // Where the client lives.
  std::string dataRoot = "/appdata";
  std::vector<std::string> shortcutFolders = {"/home/Desktop", "/public/Desktop"};
  std::vector<std::string> installPaths = {"/pf/Lintavo/Lintavo.exe", "/pf86/Lintavo/Lintavo.exe"};
  std::vector<std::string> walkRoots = {"/pd"};
  // Files: every folder and file, by full path.
  std::set<std::string> folders, files;
  std::map<std::string, std::string> failRename, failRemove, failCreate;  // path -> failure text
  std::set<std::string> unreadable;                                       // State answers Unknown
  // Processes.
  std::vector<FakeProcess> processes;
  std::string processListFailure;
  long ownId = 1;
  std::vector<std::chrono::milliseconds> pauses;
  // Programs.
  std::map<std::string, std::string> shortcuts;  // shortcut path -> target
  std::string shortcutFailure;
  std::string ownPath = "/tool/Lintavo修复工具.exe", ownPathFailure;
  bool admin = true;
  std::string startFailure;
  std::vector<std::string> started;  // "program arg... @ working folder", "as <user>: " first for the client
  std::string clientUser = "alice", clientUserFailure;

  void Write(const std::string& text) override { transcript += text; }
  void ReadLine() override { ++linesRead; }
  std::string Env(const std::string&) override { return ""; }
  std::string DataRoot() override { return dataRoot; }
  std::vector<std::string> ShortcutFolders() override { return shortcutFolders; }
  bool IsClientShortcut(const std::string& name) override {
    // Both tests run on a lowered copy, so "My LINTAVO.LNK" is accepted while "Lintavo.txt" is
    // not.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".lnk") && lower.find("lintavo") != std::string::npos;
  }
  std::vector<std::string> InstallPaths() override { return installPaths; }
  std::vector<std::string> WalkRoots() override { return walkRoots; }
  std::string ClientFileName() override { return "Lintavo.exe"; }

  PathState State(const std::string& path) override {
    if (unreadable.count(path)) return PathState::Unknown;
    return folders.count(path) || files.count(path) ? PathState::Exists : PathState::Missing;
  }
  Failure Rename(const std::string& from, const std::string& to) override {
    // Injected failures are checked first and leave both sets untouched, as a refused rename
    // would.
    if (failRename.count(from)) return {failRename[from]};
    if (!folders.count(from) && !files.count(from)) return {"rename " + from + ": no such file"};
    Move(folders, from, to);
    Move(files, from, to);
    return {};
  }
  // Removing a path that is not there succeeds.
  Failure RemoveTree(const std::string& path) override {
    if (failRemove.count(path)) return {failRemove[path]};
    std::erase_if(folders, [&](const std::string& p) { return Below(p, path); });
    std::erase_if(files, [&](const std::string& p) { return Below(p, path); });
    return {};
  }
  Failure CreateFolders(const std::string& path) override {
    if (failCreate.count(path)) return {failCreate[path]};
    // Only the path itself is added, not its parents; a test that needs a parent to exist must
    // insert it.
    folders.insert(path);
    return {};
  }
  Outcome<std::vector<std::string>> List(const std::string& folder) override {
    Outcome<std::vector<std::string>> out;
    // The folder must be in the folders set itself; having files below it is not enough.
    if (!folders.count(folder)) out.failure = {"no folder " + folder};
    // Collects direct children only, from both sets. For /home/Desktop, the path
    // /home/Desktop/a.lnk gives "a.lnk", while /home/Desktop/x/a.lnk has a further slash and is
    // left out. The sort then merges folders and files into one order.
    for (const auto* set : {&folders, &files})
      for (const auto& p : *set)
        if (p.size() > folder.size() + 1 && p.starts_with(folder + "/") &&
            p.find('/', folder.size() + 1) == std::string::npos)
          out.value.push_back(p.substr(folder.size() + 1));
    std::sort(out.value.begin(), out.value.end());
    return out;
  }
  std::vector<std::string> Walk(const std::string& root, const std::string& fileName,
                                const std::string& mustContain) override {
    std::vector<std::string> found;
    for (const auto& f : files) {
      if (!f.starts_with(root + "/") || !f.ends_with("/" + fileName)) continue;
      const auto first = f.find('/', root.size() + 1);  // the sub-folder of root it lies in, if any
      // A file directly in the root has no further slash, so first is npos and the file is
      // accepted. Deeper files need mustContain in the path up to the top sub-folder: with root
      // /pd, /pd/Lintavo Apps/bin/Lintavo.exe is cut to "/pd/Lintavo Apps" and found, whereas
      // /pd/Other/Lintavo/Lintavo.exe is cut to "/pd/Other" and is not.
      if (first > f.rfind('/') || f.substr(0, first).find(mustContain) != std::string::npos) found.push_back(f);
    }
    return found;
  }
  std::string Join(const std::string& folder, const std::string& name) override { return folder + "/" + name; }
  std::string Parent(const std::string& path) override { return path.substr(0, path.rfind('/')); }
  Failure OpenLog(const std::string&) override { return {logFailure}; }
  void AppendLog(const std::string& line) override { logLines.push_back(line); }
  void CloseLog() override { logClosed = true; }

  Outcome<std::vector<Process>> Processes() override {
    Outcome<std::vector<Process>> out;
    out.failure = {processListFailure};
    for (const auto& p : processes)
      if (!p.stopped) out.value.push_back({p.id});
    return out;
  }
  std::optional<std::string> ProcessName(const Process& p) override { return Find(p).name; }
  Outcome<std::string> ProcessPath(const Process& p) override {
    Outcome<std::string> out;
    out.value = Find(p).path;
    if (out.value.empty()) out.failure = {"access denied"};
    return out;
  }
  Failure Terminate(const Process& p) override {
    auto& process = Find(p);
    if (process.refusesToStop) return {"access denied: " + std::to_string(p.id)};
    process.stopped = true;
    return {};
  }
  Outcome<std::string> ClientUser(const std::string&) override { return {clientUser, {clientUserFailure}}; }
  Outcome<std::string> ProcessUser(const Process& p) override {
    const auto& user = Find(p).user;
    return {user, {user.empty() ? "access denied" : ""}};
  }
  long OwnProcessId() override { return ownId; }
  void Pause(std::chrono::milliseconds d) override { pauses.push_back(d); }
  Outcome<std::string> OwnPath() override { return {ownPath, {ownPathFailure}}; }
  Failure Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workingFolder) override {
    std::string call = program;
    for (const auto& a : args) call += " " + a;
    started.push_back(call + " @ " + workingFolder);
    return {startFailure};
  }
  Failure StartAsUser(const std::string& user, const std::string& program, const std::string& workingFolder) override {
    started.push_back("as " + user + ": " + program + " @ " + workingFolder);
    return {startFailure};
  }
  std::string PowerShell() override { return "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"; }
  Outcome<std::string> ShortcutTarget(const std::string& shortcut) override {
    return {shortcuts.count(shortcut) ? shortcuts[shortcut] : "", {shortcutFailure}};
  }
  bool IsAdmin() override { return admin; }
  LocalTime Now() override { return {2026, 12, 17, 9, 5, 7}; }

 private:
  // The added slash keeps siblings apart: /appdata/Lintavo_backup is not below /appdata/Lintavo,
  // although it starts with the same text.
  static bool Below(const std::string& p, const std::string& root) { return p == root || p.starts_with(root + "/"); }
  static void Move(std::set<std::string>& set, const std::string& from, const std::string& to) {
    std::set<std::string> next;
    // Set elements cannot be changed in place, so a new set is built. Moving /appdata/Lintavo to
    // /appdata/Lintavo_backup turns /appdata/Lintavo/data into /appdata/Lintavo_backup/data, and
    // for the folder itself the remainder is empty.
    for (const auto& p : set) next.insert(Below(p, from) ? to + p.substr(from.size()) : p);
    set = std::move(next);
  }
  // The id must be in the table, since the search result is used without a check for the end. A
  // reference is returned so that Terminate marks the stored entry and not a copy.
  FakeProcess& Find(const Process& p) {
    return *std::find_if(processes.begin(), processes.end(), [&](const FakeProcess& f) { return f.id == p.id; });
  }
};

}  // namespace repair::testing
