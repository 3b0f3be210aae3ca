// The Windows layer over the wide-character Win32 API. Texts cross this
// layer as UTF-8 and the system calls take UTF-16.
// Link libraries: advapi32 (tokens), user32 (the shell window) and userenv
// (a user's own environment).
#include <windows.h>
// The tool-help declarations need the types of windows.h first.
#include <tlhelp32.h>
// ConvertSidToStringSidW.
#include <sddl.h>
// CreateEnvironmentBlock.
#include <userenv.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "repair.hpp"
#include "platform_windows.hpp"
#include "system_platform.hpp"

namespace repair {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

// The system's wording of an error code, prefixed with what was being done.
Failure SystemFailure(const std::string& what, DWORD error) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length ? Utf8(message, length) : "error " + std::to_string(error);
  LocalFree(message);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return {what + ": " + text};
}

Failure LastFailure(const std::string& what) { return SystemFailure(what, GetLastError()); }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it is empty or holds blanks or quotes; inside the quotes a
// run of backslashes is doubled when a quote (or the closing one) follows.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = Quote(Wide(program));
  for (const auto& arg : args) line += L" " + Quote(Wide(arg));
  return line;
}

// Runs the program (a full path: CreateProcessW then searches nowhere, not
// the tool's own folder nor the current one) with its standard output read
// through a pipe until it ends; standard input and error are left
// unconnected. An exit status other than 0 is a failure ("exit status N").
Outcome<std::string> Capture(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring application = Wide(program);
  std::wstring commandLine = CommandLine(program, args);
  Outcome<std::string> out;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherited, 0)) {
    out.failure = LastFailure("pipe");
    return out;
  }
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  if (!started) out.failure = LastFailure("start " + program);
  CloseHandle(write);  // the child's copy is the only writer left
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) out.value.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (!GetExitCodeProcess(process.hProcess, &status)) out.failure = LastFailure("wait for " + program);
    else if (status != 0) out.failure = {"exit status " + std::to_string(status)};
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read);
  return out;
}

// A kernel handle closed when it goes out of scope.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The SID of the token's user in its string form.
Outcome<std::string> TokenUserSid(HANDLE token) {
  Outcome<std::string> out;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  wchar_t* sid = nullptr;
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    out.failure = LastFailure("read the token's user");
    return out;
  }
  out.value = Utf8(sid, wcslen(sid));
  LocalFree(sid);
  return out;
}

// Whether the token holds the full rights of an elevated administrator;
// nothing when that cannot be read, which the caller takes as a refusal.
std::optional<bool> Elevated(HANDLE token) {
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

// The environment a user's own sign-in gives, built from the token's
// profile and nothing of this process's: the client started for that user
// must not inherit the elevated tool's variables.
struct EnvironmentBlock {
  void* block = nullptr;
  EnvironmentBlock() = default;
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  ~EnvironmentBlock() {
    if (block) DestroyEnvironmentBlock(block);
  }
};

// The token of the signed-in user's shell (the process owning the shell
// window), opened with `access`. With no shell window (nobody signed in, or
// a desktop without a shell, as in a headless wine prefix) there is none.
Outcome<HANDLE> ShellToken(DWORD access) {
  Outcome<HANDLE> out;
  const HWND shell = GetShellWindow();
  DWORD id = 0;
  if (!shell || !GetWindowThreadProcessId(shell, &id) || id == 0) {
    out.failure = {"no shell window: the signed-in user is not known"};
    return out;
  }
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process.h || !OpenProcessToken(process.h, access, &out.value))
    out.failure = LastFailure("open the shell's token");
  return out;
}

class WindowsPlatform : public Platform {
 public:
  // The console shows the UTF-8 this tool writes; its code page is put back
  // at the end so the console window it ran in is left as it was.
  explicit WindowsPlatform(WindowsPlaces places)
      : places_(std::move(places)), consoleCodePage_(GetConsoleOutputCP()) {
    SetConsoleOutputCP(CP_UTF8);
    if (places_.systemFolder.empty()) places_.systemFolder = SystemFolder();
  }
  ~WindowsPlatform() override {
    CloseLog();
    if (consoleCodePage_) SetConsoleOutputCP(consoleCodePage_);
  }

  void Write(const std::string& text) override { WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text); }
  void ReadLine() override {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    }
  }
  std::string Env(const std::string& name) override {
    const std::wstring wide = Wide(name);
    std::wstring value(GetEnvironmentVariableW(wide.c_str(), nullptr, 0), L'\0');
    while (!value.empty()) {
      const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (length < value.size()) return Utf8(value.data(), length);
      value.resize(length);
    }
    return "";
  }

  std::string DataRoot() override { return Env("APPDATA"); }
  std::vector<std::string> ShortcutFolders() override { return Under({"USERPROFILE", "PUBLIC"}, "Desktop"); }
  bool IsClientShortcut(const std::string& name) override {
    const auto lower = Lower(name);
    return lower.ends_with(".lnk") && lower.find("lintavo") != std::string::npos;
  }
  std::vector<std::string> InstallPaths() override {
    auto paths = Under({"ProgramFiles", "ProgramFiles(x86)", "ProgramData"}, "Lintavo");
    for (auto& path : paths) path = Join(path, ClientFileName());
    return paths;
  }
  std::vector<std::string> WalkRoots() override {
    std::vector<std::string> roots;
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramData", "LocalAppData"})
      if (auto root = Env(name); !root.empty()) roots.push_back(root);
    return roots;
  }
  std::string ClientFileName() override { return "Lintavo.exe"; }

  PathState State(const std::string& path) override {
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::Exists;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathState::Missing : PathState::Unknown;
  }
  Failure Rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0)) return LastFailure("rename " + from + " " + to);
    return {};
  }
  // Depth first, stopping at the first entry that cannot be removed. A
  // folder that is a reparse point is removed as a link, its target kept.
  Failure RemoveTree(const std::string& path) override {
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure("remove " + path);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(wide.c_str())) return LastFailure("remove " + path);
      return {};
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      auto entries = List(path);
      if (!entries.ok()) return entries.failure;
      for (const auto& name : entries.value)
        if (auto failure = RemoveTree(Join(path, name)); failure.failed()) return failure;
    }
    if (!RemoveDirectoryW(wide.c_str())) return LastFailure("remove " + path);
    return {};
  }
  // Creates the missing parents first, then the folder itself.
  Failure CreateFolders(const std::string& path) override {
    const std::wstring wide = Wide(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    }
    const std::string parent = Parent(path);
    if (error != ERROR_PATH_NOT_FOUND || parent.empty() || parent == path) return SystemFailure("mkdir " + path, error);
    if (auto failure = CreateFolders(parent); failure.failed()) return failure;
    if (!CreateDirectoryW(wide.c_str(), nullptr)) return LastFailure("mkdir " + path);
    return {};
  }
  Outcome<std::vector<std::string>> List(const std::string& folder) override {
    Outcome<std::vector<std::string>> out;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(Join(folder, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) out.failure = LastFailure("open " + folder);
      return out;
    }
    do {
      const std::string name = Utf8(entry.cFileName, wcslen(entry.cFileName));
      if (name != "." && name != "..") out.value.push_back(name);
    } while (FindNextFileW(find, &entry));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) out.failure = SystemFailure("read " + folder, error);
    std::sort(out.value.begin(), out.value.end());
    return out;
  }
  std::vector<std::string> Walk(const std::string& root, const std::string& fileName,
                                const std::string& mustContain) override {
    std::vector<std::string> found;
    for (const auto& name : List(root).value) {
      const std::string path = Join(root, name);
      const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (name == fileName) found.push_back(path);
      } else if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && path.find(mustContain) != std::string::npos) {
        for (auto& file : Walk(path, fileName, mustContain)) found.push_back(std::move(file));
      }
    }
    return found;
  }
  std::string Join(const std::string& folder, const std::string& name) override {
    return folder.ends_with('\\') || folder.ends_with('/') ? folder + name : folder + "\\" + name;
  }
  // A drive's root keeps its separator: "C:" alone would name the current
  // folder on that drive.
  std::string Parent(const std::string& path) override {
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return "";
    return path.substr(0, separator == 2 && path[1] == ':' ? 3 : separator);
  }
  Failure OpenLog(const std::string& path) override {
    CloseLog();
    log_ = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log_ == INVALID_HANDLE_VALUE) return LastFailure("open " + path);
    return {};
  }
  void AppendLog(const std::string& line) override {
    if (log_ != INVALID_HANDLE_VALUE) WriteAll(log_, line);
  }
  void CloseLog() override {
    if (log_ != INVALID_HANDLE_VALUE) CloseHandle(log_);
    log_ = INVALID_HANDLE_VALUE;
  }

  // Names are kept from the listing: a process's name is read with its id
  // in one snapshot.
  Outcome<std::vector<Process>> Processes() override {
    Outcome<std::vector<Process>> out;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
      out.failure = LastFailure("list processes");
      return out;
    }
    names_.clear();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      const long id = static_cast<long>(entry.th32ProcessID);
      names_[id] = Utf8(entry.szExeFile, wcslen(entry.szExeFile));
      out.value.push_back({id});
    }
    const DWORD error = GetLastError();
    CloseHandle(snapshot);
    if (error != ERROR_NO_MORE_FILES) out.failure = SystemFailure("list processes", error);
    return out;
  }
  std::optional<std::string> ProcessName(const Process& p) override {
    const auto name = names_.find(p.id);
    if (name == names_.end()) return std::nullopt;
    return name->second;
  }
  Outcome<std::string> ProcessPath(const Process& p) override {
    Outcome<std::string> out;
    const std::string what = "read the program of process " + std::to_string(p.id);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.id));
    if (!process) {
      out.failure = LastFailure(what);
      return out;
    }
    std::wstring path(32768, L'\0');  // the longest path the system allows
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) out.value = Utf8(path.data(), length);
    else out.failure = LastFailure(what);
    CloseHandle(process);
    return out;
  }
  Failure Terminate(const Process& p) override {
    const std::string what = "terminate " + std::to_string(p.id);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(p.id));
    if (!process) return LastFailure(what);
    Failure failure;
    if (!TerminateProcess(process, 1)) failure = LastFailure(what);
    CloseHandle(process);
    return failure;
  }
  Outcome<std::string> ClientUser(const std::string&) override {
    auto token = ShellToken(TOKEN_QUERY);
    if (!token.ok()) return {{}, token.failure};
    const Handle closed(token.value);
    return TokenUserSid(token.value);
  }
  Outcome<std::string> ProcessUser(const Process& p) override {
    const std::string what = "read the user of process " + std::to_string(p.id);
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.id)));
    Handle token;
    if (!process.h || !OpenProcessToken(process.h, TOKEN_QUERY, &token.h)) return {{}, LastFailure(what)};
    return TokenUserSid(token.h);
  }
  long OwnProcessId() override { return static_cast<long>(GetCurrentProcessId()); }
  void Pause(std::chrono::milliseconds duration) override { Sleep(static_cast<DWORD>(duration.count())); }

  Outcome<std::string> OwnPath() override {
    Outcome<std::string> out;
    for (std::wstring path(MAX_PATH, L'\0');; path.resize(path.size() * 2)) {
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) {
        out.failure = LastFailure("read own program path");
        return out;
      }
      if (length < path.size()) {
        out.value = Utf8(path.data(), length);
        return out;
      }
    }
  }
  // The program is named by its full path as the application, so nothing
  // is searched for it. A detached process has no console, so it neither
  // writes into ours nor ends when ours is closed; a process group of its
  // own keeps Ctrl+C typed here from reaching it.
  Failure Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workingFolder) override {
    const std::wstring application = Wide(program);
    std::wstring commandLine = CommandLine(program, args);
    const std::wstring folder = Wide(workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup, &process))
      return LastFailure("start " + program);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
  // With a copy of the shell's token, so the client has the signed-in
  // user's rights, not this elevated tool's. CreateProcessAsUserW takes the
  // token where the system lets this process assign it; otherwise
  // CreateProcessWithTokenW, which administrators may use, starts it. The
  // process starts suspended and runs only once its token is seen to be
  // that user's and no more elevated than the shell: a system that started
  // it otherwise (wine's CreateProcessWithTokenW ignores the token) gets it
  // ended instead. It gets the user's own environment, not this tool's.
  Failure StartAsUser(const std::string& user, const std::string& program, const std::string& workingFolder) override {
    const std::string what = "start " + program;
    auto shell = ShellToken(TOKEN_QUERY | TOKEN_DUPLICATE);
    if (!shell.ok()) return shell.failure;
    const Handle shellToken(shell.value);
    if (auto shellUser = TokenUserSid(shellToken.h); !shellUser.ok() || shellUser.value != user)
      return {"the signed-in user changed: not started"};
    const auto shellElevated = Elevated(shellToken.h);
    if (!shellElevated) return LastFailure("read the shell's elevation");
    Handle token;
    if (!DuplicateTokenEx(
            shellToken.h,
            TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
            nullptr, SecurityImpersonation, TokenPrimary, &token.h))
      return LastFailure("copy the shell's token");
    EnvironmentBlock environment;
    if (!CreateEnvironmentBlock(&environment.block, token.h, FALSE))
      return LastFailure("make the signed-in user's environment");
    const std::wstring application = Wide(program);
    std::wstring commandLine = CommandLine(program, {});
    const std::wstring folder = Wide(workingFolder);
    const wchar_t* in = folder.empty() ? nullptr : folder.c_str();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    PROCESS_INFORMATION started{};
    if (!CreateProcessAsUserW(token.h, application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              flags | DETACHED_PROCESS, environment.block, in, &startup, &started) &&
        !CreateProcessWithTokenW(token.h, 0, application.c_str(), commandLine.data(), flags, environment.block, in,
                                 &startup, &started))
      return LastFailure(what);
    const Handle process(started.hProcess), thread(started.hThread);
    Handle startedToken;
    if (!OpenProcessToken(process.h, TOKEN_QUERY, &startedToken.h)) {
      const Failure failure = LastFailure(what);
      TerminateProcess(process.h, 1);
      return failure;
    }
    auto startedUser = TokenUserSid(startedToken.h);
    const auto startedElevated = Elevated(startedToken.h);
    if (!startedUser.ok() || startedUser.value != user || !startedElevated || (*startedElevated && !*shellElevated)) {
      TerminateProcess(process.h, 1);
      return {"the system did not start it with the signed-in user's rights: stopped it"};
    }
    if (ResumeThread(thread.h) == static_cast<DWORD>(-1)) {
      const Failure failure = LastFailure(what);
      TerminateProcess(process.h, 1);
      return failure;
    }
    return {};
  }
  std::string PowerShell() override { return places_.systemFolder + "\\WindowsPowerShell\\v1.0\\powershell.exe"; }
  // PowerShell writes to a pipe in the console's code page unless told
  // otherwise; UTF-8 without a byte order mark keeps any target readable.
  Outcome<std::string> ShortcutTarget(const std::string& shortcut) override {
    const std::string script =
        "[Console]::OutputEncoding = New-Object Text.UTF8Encoding $false; " + ShortcutScript(shortcut);
    auto out = Capture(PowerShell(), {"-NoProfile", "-NonInteractive", "-Command", script});
    out.value = Trim(out.value);
    return out;
  }

  // Reading the first physical disk directly is granted to administrators
  // only.
  bool IsAdmin() override {
    const HANDLE disk = CreateFileW(L"\\\\.\\PHYSICALDRIVE0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE) return false;
    CloseHandle(disk);
    return true;
  }

  LocalTime Now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  }

 private:
  static void WriteAll(HANDLE file, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      DWORD written = 0;
      if (!WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
          written == 0)
        return;
      done += written;
    }
  }
  // `sub` below each of the variables that are set.
  std::vector<std::string> Under(std::initializer_list<const char*> variables, const std::string& sub) {
    std::vector<std::string> paths;
    for (const char* name : variables)
      if (auto value = Env(name); !value.empty()) paths.push_back(Join(value, sub));
    return paths;
  }

  // The system folder as the system names it (C:\Windows\System32).
  static std::string SystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? Utf8(folder, length) : "C:\\Windows\\System32";
  }

  WindowsPlaces places_;
  UINT consoleCodePage_;
  HANDLE log_ = INVALID_HANDLE_VALUE;
  std::map<long, std::string> names_;  // from the last listing
};

}  // namespace

std::unique_ptr<Platform> NewWindowsPlatform(WindowsPlaces places) {
  return std::make_unique<WindowsPlatform>(std::move(places));
}

std::unique_ptr<Platform> SystemPlatform() { return NewWindowsPlatform(); }

}  // namespace repair
