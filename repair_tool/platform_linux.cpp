#include "platform_linux.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "system_platform.hpp"

namespace repair {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // A std::string must not be built from a null pointer, so an unset variable becomes empty, the
  // same as one set to nothing.
  return v ? v : "";
}

// Takes the error number as a value, so a caller can save errno before a cleanup call overwrites
// it.
Failure Errno(const std::string& what, int error) { return {what + ": " + std::strerror(error)}; }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Empty when the file cannot be opened; the readers of /proc stat lines rely on this, since an
// empty line has no ')' and takes their unreadable branch.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::optional<std::string> ReadLink(const std::string& path) {
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target.string();
}

// A process that has ended but not been collected by its parent: it runs
// nothing and cannot be stopped, so it does not count.
bool IsZombie(long pid) {
  const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold blanks and ')', so the last ')' ends it. In "12 (a) b)
  // Z 1" the state letter stands two places after that ')'. A line that cannot be read counts as
  // ended, which drops a process that vanished after the listing.
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// The pidfd calls, through syscall(2): glibc 2.36's <sys/pidfd.h> declares
// them without C linkage for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// Returns -1 with the reason in errno. The null signal information makes the signal look like one
// sent by kill.
int PidfdSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// When the process started, in clock ticks after boot (field 22 of its
// stat line); 0 when unreadable. With the id it names one process for good.
unsigned long long StartTime(long pid) {
  const std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The text after the name starts at field 3, so the loop discards the 19 fields 3 to 21 and the
  // next read yields field 22.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  fields >> ticks;
  return ticks;
}

// Who a started program runs as when the tool, running as root, starts it
// for another user: the account's uid, group, supplementary groups and an
// environment of that account's own.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::vector<std::string> env;
};

// The variables of the tool's environment that describe the screen and the
// language rather than root's session; everything else (root's runtime
// folder, session bus, config folder, sudo's variables) stays behind, so the
// client opens the account's own session and data folder.
bool PassedToAccount(const std::string& var) {
  static constexpr const char* kKept[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "LANG=", "LANGUAGE=", "TERM="};
  return var.starts_with("LC_") ||
         std::any_of(std::begin(kKept), std::end(kKept), [&](const char* kept) { return var.starts_with(kept); });
}

// The account's runtime folder, when its session has one: it must be the
// account's own, else a folder someone else made there would be trusted.
std::optional<std::string> RuntimeFolder(uid_t uid) {
  const std::string folder = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return std::nullopt;
  return folder;
}

// The account of `uid` from the user database; a uid without an account
// gives nothing, so nothing is started for it.
std::optional<Identity> AccountOf(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  Identity id{.uid = uid, .gid = entry.pw_gid};
  int count = 64;
  id.groups.resize(count);
  while (::getgrouplist(entry.pw_name, entry.pw_gid, id.groups.data(), &count) < 0) id.groups.resize(count);
  id.groups.resize(count);
  for (char** v = environ; *v; ++v)
    if (PassedToAccount(*v)) id.env.emplace_back(*v);
  const std::string name = entry.pw_name;
  const std::string shell = *entry.pw_shell ? entry.pw_shell : "/bin/sh";  // an empty field means sh
  id.env.insert(id.env.end(), {"HOME=" + std::string(entry.pw_dir), "USER=" + name, "LOGNAME=" + name, "SHELL=" + shell,
                               "PATH=/usr/local/bin:/usr/bin:/bin"});
  if (auto runtime = RuntimeFolder(uid)) id.env.push_back("XDG_RUNTIME_DIR=" + *runtime);
  return id;
}

// The program on PATH for a bare name, the name itself otherwise.
std::string OnPath(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  std::string path = Env("PATH");
  std::size_t start = 0;
  // The bound includes path.size() so that an empty last entry is tried too; an empty entry means
  // the current folder. With "/usr/bin:" the first round ends at 8 and tries /usr/bin, the second
  // starts at 9, finds nothing between the colon and the end, and tries "./" plus the name.
  while (start <= path.size()) {
    const auto end = std::min(path.find(':', start), path.size());
    const std::string candidate = (end > start ? path.substr(start, end - start) : ".") + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(LinuxPlaces places) : places_(std::move(places)) {}
  ~LinuxPlatform() override {
    CloseLog();
    // Descriptors still held here belong to processes that got SIGTERM with no Pause after it;
    // they are closed without a SIGKILL.
    for (int pidfd : terminated_) ::close(pidfd);
  }

  void Write(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A prompt without a line feed would otherwise stay in the buffer while ReadLine waits for
    // input.
    std::fflush(stdout);
  }
  void ReadLine() override {
    std::string ignored;
    std::getline(std::cin, ignored);
  }
  // The qualification is needed: inside the class, plain Env names this method, not the free
  // function.
  std::string Env(const std::string& name) override { return repair::Env(name.c_str()); }

  std::string DataRoot() override {
    // A variable that is set but empty is passed over like an unset one, so the folder below HOME
    // is used.
    if (auto config = Env("XDG_CONFIG_HOME"); !config.empty()) return config;
    if (auto home = Env("HOME"); !home.empty()) return home + "/.config";
    return "";
  }
  std::vector<std::string> ShortcutFolders() override {
    std::vector<std::string> folders;
    if (auto home = Env("HOME"); !home.empty()) folders = {home + "/Desktop", home + "/.local/share/applications"};
    folders.push_back("/usr/share/applications");
    return folders;
  }
  bool IsClientShortcut(const std::string& name) override {
    const auto lower = Lower(name);
    return lower.ends_with(".desktop") &&
           (name.find("Lintavo") != std::string::npos || lower.find("lintavo") != std::string::npos);
  }
  std::vector<std::string> InstallPaths() override { return places_.installPaths; }
  std::vector<std::string> WalkRoots() override { return places_.walkRoots; }
  std::string ClientFileName() override { return "lintavo"; }

  PathState State(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return PathState::Exists;
    return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
  }
  Failure Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename " + from + " " + to, errno);
    return {};
  }
  Failure RemoveTree(const std::string& path) override {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return {"remove " + path + ": " + ec.message()};
    return {};
  }
  // Run as root, each folder made is given the owner of the folder it is
  // made in: the new data folder stays its user's, so the client can write
  // to it and the next run still finds the user it belongs to.
  Failure CreateFolders(const std::string& path) override {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      const std::string part = path.substr(0, slash);
      if (::mkdir(part.c_str(), 0755) != 0) {
        if (errno != EEXIST) return Errno("mkdir " + part, errno);
      } else if (::geteuid() == 0) {
        struct stat parent {};
        if (::lstat(Parent(part).c_str(), &parent) != 0) return Errno("stat " + Parent(part), errno);
        if (::lchown(part.c_str(), parent.st_uid, parent.st_gid) != 0) return Errno("chown " + part, errno);
      }
      if (slash == std::string::npos) return {};
    }
  }
  Outcome<std::vector<std::string>> List(const std::string& folder) override {
    Outcome<std::vector<std::string>> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      out.failure = Errno("open " + folder, errno);
      return out;
    }
    while (auto* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") out.value.push_back(name);
    }
    ::closedir(dir);
    std::sort(out.value.begin(), out.value.end());
    return out;
  }
  std::vector<std::string> Walk(const std::string& root, const std::string& fileName,
                                const std::string& mustContain) override {
    std::vector<std::string> found;
    auto entries = List(root);
    for (const auto& name : entries.value) {
      const std::string path = Join(root, name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (path.find(mustContain) == std::string::npos) continue;
        for (auto& f : Walk(path, fileName, mustContain)) found.push_back(std::move(f));
      } else if (name == fileName) {
        found.push_back(path);
      }
    }
    return found;
  }
  std::string Join(const std::string& folder, const std::string& name) override {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
  }
  std::string Parent(const std::string& path) override {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  }
  Failure OpenLog(const std::string& path) override {
    log_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (log_ < 0) return Errno("open " + path, errno);
    return {};
  }
  void AppendLog(const std::string& line) override {
    if (log_ >= 0) (void)!::write(log_, line.data(), line.size());
  }
  void CloseLog() override {
    if (log_ >= 0) ::close(log_);
    log_ = -1;
  }

  Outcome<std::vector<Process>> Processes() override {
    Outcome<std::vector<Process>> out;
    auto entries = List("/proc");
    if (!entries.ok()) {
      out.failure = entries.failure;
      return out;
    }
    for (const auto& name : entries.value) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const long pid = std::stol(name);
      if (!IsZombie(pid)) out.value.push_back({.id = pid, .startTime = StartTime(pid)});
    }
    std::sort(out.value.begin(), out.value.end(), [](const Process& a, const Process& b) { return a.id < b.id; });
    return out;
  }
  // The executable's base name (comm is cut at 15 bytes), else comm.
  std::optional<std::string> ProcessName(const Process& p) override {
    const std::string dir = "/proc/" + std::to_string(p.id);
    if (auto exe = ReadLink(dir + "/exe")) return fs::path(*exe).filename().string();
    std::ifstream in(dir + "/comm");
    std::string comm;
    if (!std::getline(in, comm)) return std::nullopt;
    return comm;
  }
  Outcome<std::string> ProcessPath(const Process& p) override {
    Outcome<std::string> out;
    auto exe = ReadLink("/proc/" + std::to_string(p.id) + "/exe");
    if (!exe) out.failure = {"cannot read the program of process " + std::to_string(p.id)};
    else out.value = *exe;
    return out;
  }
  // The signals go through a pidfd, opened while the process still has the
  // start time it was listed with: an id that a new process took after the
  // listing, or after this signal, is never signalled.
  Failure Terminate(const Process& p) override {
    const std::string what = "kill " + std::to_string(p.id);
    const int pidfd = PidfdOpen(static_cast<pid_t>(p.id));
    if (pidfd < 0) return Errno(what, errno);
    if (StartTime(p.id) != p.startTime) {
      ::close(pidfd);
      return Errno(what, ESRCH);
    }
    if (PidfdSignal(pidfd, SIGTERM) != 0) {
      const int error = errno;
      ::close(pidfd);
      return Errno(what, error);
    }
    terminated_.push_back(pidfd);
    return {};
  }
  Outcome<std::string> ClientUser(const std::string& dataFolder) override {
    Outcome<std::string> out;
    struct stat st {};
    if (::lstat(dataFolder.c_str(), &st) != 0) out.failure = Errno("stat " + dataFolder, errno);
    else out.value = std::to_string(st.st_uid);
    return out;
  }
  // The effective uid, the second field of the status file's Uid line.
  Outcome<std::string> ProcessUser(const Process& p) override {
    Outcome<std::string> out;
    std::ifstream in("/proc/" + std::to_string(p.id) + "/status");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string key, real, effective;
      if (fields >> key >> real >> effective && key == "Uid:") {
        out.value = effective;
        return out;
      }
    }
    out.failure = {"cannot read the user of process " + std::to_string(p.id)};
    return out;
  }
  long OwnProcessId() override { return ::getpid(); }
  // A client that ignored SIGTERM for the whole pause is killed.
  void Pause(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
    for (int pidfd : terminated_) {
      (void)PidfdSignal(pidfd, SIGKILL);  // ESRCH once it has ended
      ::close(pidfd);
    }
    terminated_.clear();
  }

  Outcome<std::string> OwnPath() override {
    Outcome<std::string> out;
    auto self = ReadLink("/proc/self/exe");
    if (!self) out.failure = {"cannot read /proc/self/exe"};
    else out.value = *self;
    return out;
  }
  Failure Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workingFolder) override {
    return Launch(program, args, workingFolder, nullptr);
  }
  // Our own user: started as it stands. As root for another user: started
  // as that user's account. Otherwise this process cannot take another
  // user's rights, and it must not lend its own.
  Failure StartAsUser(const std::string& user, const std::string& program, const std::string& workingFolder) override {
    const auto uid = static_cast<uid_t>(std::stoul(user));
    if (uid == ::geteuid()) return Launch(program, {}, workingFolder, nullptr);
    if (::geteuid() != 0) return {"the data folder belongs to uid " + user + ", not to this user: not started for it"};
    const auto account = AccountOf(uid);
    if (!account) return {"uid " + user + " has no account: not started for it"};
    return Launch(program, {}, workingFolder, &*account);
  }
  // Where Debian's and Microsoft's packages install it; nothing here runs
  // it, since the Linux layer is always elevated and reads desktop entries.
  std::string PowerShell() override { return "/usr/bin/pwsh"; }
  Outcome<std::string> ShortcutTarget(const std::string& shortcut) override {
    Outcome<std::string> out;
    std::ifstream in(shortcut);
    if (!in) {
      out.failure = Errno("open " + shortcut, errno);
      return out;
    }
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("[")) inEntry = line.starts_with("[Desktop Entry]");
      else if (inEntry && line.starts_with("Exec=")) {
        out.value = OnPath(ExecProgram(line.substr(5)));
        break;
      }
    }
    return out;
  }

  bool IsAdmin() override { return true; }

  LocalTime Now() override {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    // The C library counts years from 1900 and months from 0: 124 and 4 become 2024 and 5.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  }

 private:
  // Double fork: the program runs in a session of its own, a child of init,
  // so it outlives this tool and its terminal. With an identity the child
  // takes on that account's groups and uid before anything else, and checks
  // that no way back to root is left. A pipe closed on exec tells whether
  // the exec itself (or a step before it) failed. Everything the child
  // needs is made before the fork.
  static Failure Launch(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingFolder, const Identity* as) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (as)
      for (const auto& var : as->env) envp.push_back(const_cast<char*>(var.c_str()));
    envp.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Errno("pipe", errno);
    const pid_t child = ::fork();
    if (child < 0) return Errno("fork", errno);
    if (child == 0) {
      ::close(report[0]);
      ::setsid();
      if (::fork() != 0) ::_exit(0);
      int error = 0;
      if (as &&
          (::setgroups(as->groups.size(), as->groups.data()) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0))
        error = errno;
      if (!error && as && (::setuid(0) == 0 || ::getegid() != as->gid)) error = EPERM;
      if (!error && !workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) error = errno;
      if (!error) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        ::execvpe(program.c_str(), argv.data(), as ? envp.data() : environ);
        error = errno;
      }
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    const auto got = ::read(report[0], &error, sizeof error);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (got == sizeof error && error) return Errno("start " + program, error);
    return {};
  }

  LinuxPlaces places_;
  // -1 while no log is open.
  int log_ = -1;
  std::vector<int> terminated_;  // pidfds of the processes stopped since the last pause
};

}  // namespace

std::string ExecProgram(const std::string& execValue) {
  std::string program;
  std::size_t i = execValue.find_first_not_of(" \t");
  if (i == std::string::npos) return "";
  // An unquoted program ends at the first blank: "/usr/bin/lintavo %U" gives the first 16
  // characters. Without a blank the length is huge and substr stops at the end.
  if (execValue[i] != '"') return execValue.substr(i, execValue.find_first_of(" \t", i) - i);
  for (++i; i < execValue.size() && execValue[i] != '"'; ++i) {
    // A backslash inside the quotes is dropped and the character after it is taken as it stands,
    // so an escaped quote does not end the program. "\"/opt/My App/x\" %U" gives /opt/My App/x.
    if (execValue[i] == '\\' && i + 1 < execValue.size()) ++i;
    program += execValue[i];
  }
  return program;
}

std::unique_ptr<Platform> NewLinuxPlatform(LinuxPlaces places) {
  return std::make_unique<LinuxPlatform>(std::move(places));
}

std::unique_ptr<Platform> SystemPlatform() { return NewLinuxPlatform(); }

}  // namespace repair
