#pragma once
// What the repair tool needs of the operating system. The repair logic runs
// over this interface only, so the same logic runs on Windows, on Linux and
// over an in-memory stand-in in tests. Texts and paths are UTF-8.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace repair {

// A failure's description as the system words it; empty means success.
struct Failure {
  std::string text;
  bool failed() const { return !text.empty(); }
};

template <class T>
struct Outcome {
  T value{};
  Failure failure;
  bool ok() const { return !failure.failed(); }
};

enum class PathState { Exists, Missing, Unknown };  // Unknown: the status could not be read

struct Process {
  long id = 0;
  // When the system started it, in the system's own units (0 where not
  // read): an id the system hands out again comes with another start time.
  unsigned long long startTime = 0;
};

// Local calendar time, for log lines and the names of kept backups.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Console: UTF-8 text as it stands (no line feed added); one line of input.
  virtual void Write(const std::string& text) = 0;
  virtual void ReadLine() = 0;

  // Environment: a variable's value, empty when unset.
  virtual std::string Env(const std::string& name) = 0;

  // Where the system keeps the client: the per-user data root the client's
  // folder lies in (empty when it cannot be found), the desktop and
  // application folders to search for shortcuts, whether a folder entry is a
  // client shortcut, the fixed install paths, the roots of the install-folder
  // walk and the client program's file name.
  virtual std::string DataRoot() = 0;
  virtual std::vector<std::string> ShortcutFolders() = 0;
  virtual bool IsClientShortcut(const std::string& name) = 0;
  virtual std::vector<std::string> InstallPaths() = 0;
  virtual std::vector<std::string> WalkRoots() = 0;
  virtual std::string ClientFileName() = 0;

  // Files.
  virtual PathState State(const std::string& path) = 0;
  virtual Failure Rename(const std::string& from, const std::string& to) = 0;
  virtual Failure RemoveTree(const std::string& path) = 0;
  virtual Failure CreateFolders(const std::string& path) = 0;  // with parents, 0755
  // Entry names sorted by name.
  virtual Outcome<std::vector<std::string>> List(const std::string& folder) = 0;
  // The files named exactly `fileName` in `root` and below it, entering only
  // sub-folders whose path contains `mustContain`; unreadable folders are
  // passed over, links are not followed.
  virtual std::vector<std::string> Walk(const std::string& root, const std::string& fileName,
                                        const std::string& mustContain) = 0;
  virtual std::string Join(const std::string& folder, const std::string& name) = 0;
  virtual std::string Parent(const std::string& path) = 0;
  // Opens the log for appending (created when missing, 0666). Lines go to
  // it until CloseLog.
  virtual Failure OpenLog(const std::string& path) = 0;
  virtual void AppendLog(const std::string& line) = 0;
  virtual void CloseLog() = 0;

  // Processes.
  virtual Outcome<std::vector<Process>> Processes() = 0;
  virtual std::optional<std::string> ProcessName(const Process& p) = 0;  // nothing when unreadable
  virtual Outcome<std::string> ProcessPath(const Process& p) = 0;
  virtual Failure Terminate(const Process& p) = 0;
  // Users are named by an id the system compares as text: on Linux the
  // decimal uid, on Windows the SID in its string form. The client's user
  // is, on Linux, the owner of the data folder's own entry (a link is not
  // followed); on Windows the signed-in user, the owner of the shell's
  // token. A process's user is the one whose rights it runs with.
  virtual Outcome<std::string> ClientUser(const std::string& dataFolder) = 0;
  virtual Outcome<std::string> ProcessUser(const Process& p) = 0;
  virtual long OwnProcessId() = 0;
  // The pause after stopping the client; a layer may finish stopping there
  // (Linux: a client still alive afterwards is killed).
  virtual void Pause(std::chrono::milliseconds duration) = 0;

  // Programs.
  virtual Outcome<std::string> OwnPath() = 0;
  // Starts the program without waiting for it (detached from this console
  // where the system allows); an empty working folder keeps ours.
  virtual Failure Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingFolder) = 0;
  // Starts the client program (no arguments) as `user`, an id from
  // ClientUser, with that user's rights and never with more; fails rather
  // than start it with any other rights.
  virtual Failure StartAsUser(const std::string& user, const std::string& program,
                              const std::string& workingFolder) = 0;
  // The system's own PowerShell by its full path, never looked up by name:
  // a program of that name in the tool's or the current folder must not run
  // with the tool's rights.
  virtual std::string PowerShell() = 0;
  // A shortcut's target program; empty when it names none.
  virtual Outcome<std::string> ShortcutTarget(const std::string& shortcut) = 0;

  // Rights: whether the process may change the client's folders.
  virtual bool IsAdmin() = 0;

  virtual LocalTime Now() = 0;
};

}  // namespace repair
