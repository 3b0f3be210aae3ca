// A stand-in for powershell.exe in the Windows layer's tests. It appends its
// own path to the file named by LNV_FAKE_POWERSHELL_LOG (so a test sees which
// copy ran), reads the shortcut path out of the -Command script as
// PowerShell would, and prints it as the target. LNV_FAKE_POWERSHELL_EXIT
// sets its exit status.
#include <windows.h>
// CommandLineToArgvW needs the types of windows.h first.
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "powershell_string.hpp"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

void Append(const std::string& file, const std::string& line) {
  if (file.empty()) return;
  const HANDLE log = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
}

}  // namespace

int main() {
  wchar_t own[MAX_PATH];
  const DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const char* log = std::getenv("LNV_FAKE_POWERSHELL_LOG");
  Append(log ? log : "", Utf8(std::wstring(own, ownLength)) + "\n");

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string script;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wstring(argv[i]) == L"-Command") script = Utf8(argv[i + 1]);
  LocalFree(argv);

  const std::string open = "CreateShortcut(";
  const auto at = script.find(open);
  const auto path = at == std::string::npos ? std::nullopt
                                             : repair::testing::ReadSingleQuoted(script, at + open.size());
  std::string out = "unreadable script";
  if (path && script.substr(path->end) == "); Write-Output $s.TargetPath") out = path->value;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  const char* status = std::getenv("LNV_FAKE_POWERSHELL_EXIT");
  return status ? std::atoi(status) : 0;
}
