// The environment and the account's folders through the wide-character Win32
// API, so that non-ASCII names survive. Link with -lshell32 -lole32.
#include <windows.h>
// The known-folder declarations need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/env.hpp"

namespace platform {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

std::string GetEnv(const char* name) {
  const std::wstring key = Wide(name);
  std::wstring value(GetEnvironmentVariableW(key.c_str(), nullptr, 0), L'\0');
  while (!value.empty()) {
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) return Utf8(value.c_str());
    value.resize(length);
  }
  return "";
}

// Both the process environment and the C runtime's copy of it, so that the
// system's own readers (the temporary folder) and the runtime's agree.
void SetEnv(const char* name, const std::string& value) { _wputenv_s(Wide(name).c_str(), Wide(value).c_str()); }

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
