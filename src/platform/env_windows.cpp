// The environment and the account's folders through the wide-character Win32
// API, so that non-ASCII names survive. Link with -lshell32 -lole32.
#include <windows.h>
// The known-folder declarations need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/utf16_windows.hpp"

namespace platform {

std::string GetEnv(const char* name) {
  const std::wstring key = Wide(name);
  std::wstring value(GetEnvironmentVariableW(key.c_str(), nullptr, 0), L'\0');
  while (!value.empty()) {
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) return Utf8(std::wstring_view(value.data(), length));
    value.resize(length);
  }
  return "";
}

// Both the process environment and the C runtime's copy of it, so that the
// system's own readers (the temporary folder) and the runtime's agree.
void SetEnv(const char* name, const std::string& value) { _wputenv_s(Wide(name).c_str(), Wide(value).c_str()); }

// The block is "name=value" strings one after another, ended by an empty
// one; names of the hidden per-drive variables begin with "=".
std::vector<std::string> EnvNames() {
  std::vector<std::string> names;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return names;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (text.front() == L'=') continue;
    names.push_back(Utf8(text.substr(0, text.find(L'='))));
  }
  FreeEnvironmentStringsW(block);
  return names;
}

// Files below the account's profile inherit its access list, which already
// keeps other accounts out: there is nothing to narrow.
void KeepNewFilesPrivate() {}

std::string HomeDir() {
  wchar_t* profile = nullptr;
  std::string home;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile))) home = Utf8(profile);
  CoTaskMemFree(profile);
  if (!home.empty()) return home;
  auto drive = GetEnv("HOMEDRIVE"), path = GetEnv("HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  return GetEnv("USERPROFILE");
}

}  // namespace platform
