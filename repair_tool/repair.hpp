#pragma once
// The repair: stop the desktop client, move its per-user data folder aside as
// a backup, create an empty one, move the four kept sub-folders back, wait for
// Enter and start the client again. Only the client user's processes are
// stopped (Platform::ClientUser), and the client is started as that user,
// never with the tool's own rights. Every step is reported on the console
// and in "lintavo_repair.log" in the working folder. One strictly sequential
// run; each failure ends it, leaving the folders as they are at that point.
#include <string>
#include <vector>

#include "platform.hpp"

namespace repair {

// The sub-folders moved back into the new data folder, in this order.
extern const std::vector<std::string> foldersToKeep;

// Whether a process of this name (and id) belongs to the client: the name
// contains the product name in lower case or capitalised, but not one of the
// repair tool's own names ("Lintavo修复工具", "lintavo_repair"), and it is
// not this process.
bool IsClientProcess(const std::string& name, long id, long ownId);

// The PowerShell script that prints the target of the shortcut `path`; the
// path stands in a single-quoted string with each of PowerShell's five
// single-quote characters doubled, so no file name can change what the
// script does.
std::string ShortcutScript(const std::string& path);

class Tool {
 public:
  explicit Tool(Platform& platform) : p_(platform) {}

  // The main sequence; the log file is closed on every path.
  void Run();

  bool isAdmin();
  void runAsAdmin();
  bool isLintavoRunning();
  bool killLintavoProcess();
  std::string findLintavoExe();
  std::string getShortcutTarget(const std::string& shortcut);
  void startLintavo();

 private:
  void Sequence();
  // Sets an old backup aside or removes it; false when the run must end.
  bool ClearOldBackup(const std::string& backup);
  // Whether a client process runs as the client's user; others are logged.
  bool OfClientUser(const Process& process, const std::string& name);
  void Print(const std::string& text);
  void Print(const std::string& text, const std::string& value);
  void Log(const std::vector<std::string>& operands);

  Platform& p_;
  bool logOpen_ = false;
  std::string lintavoExePath;
  // Known once the data folder is found.
  Outcome<std::string> clientUser_{{}, {"the client's user is not known yet"}};
};

}  // namespace repair
