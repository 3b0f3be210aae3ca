// The system proxy from the current user's Internet settings in the
// registry. Compiles only on Windows.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/system_proxy.hpp"
#include "platform/utf16_windows.hpp"

namespace platform {
namespace {

constexpr const wchar_t* kSettingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The system's text for a registry status.
utils::Error Failure(LONG status) {
  // With ALLOCATE_BUFFER the call stores a buffer of its own in `text`, which explains the cast
  // and the LocalFree. `text` stays null when the system has no message for the status.
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"registry error " + std::to_wstring(status);
  LocalFree(text);
  // System messages usually end in a line break, which would split a log line.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  return utils::Error{Utf8(message)};
}

// Closes the key on every way out.
class Key {
 public:
  explicit Key(HKEY key) : key_(key) {}
  ~Key() { RegCloseKey(key_); }
  // A copy would close the same handle twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

// A 32- or 64-bit integer value; ERROR_FILE_NOT_FOUND when it is absent.
LONG ReadInteger(HKEY key, const wchar_t* name, std::uint64_t& out) {
  DWORD type = 0;
  std::uint64_t data = 0;
  DWORD size = sizeof data;
  const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (status == ERROR_MORE_DATA) return ERROR_INVALID_DATA;  // larger than any integer type
  if (status != ERROR_SUCCESS) return status;
  // `data` starts at zero and a DWORD fills only its first four bytes, the low half on
  // little-endian Windows. The size must match the type; `out` is written only on success.
  if (type == REG_DWORD && size == sizeof(DWORD)) out = static_cast<std::uint32_t>(data);
  else if (type == REG_QWORD && size == sizeof(std::uint64_t)) out = data;
  else return ERROR_INVALID_DATATYPE;
  return ERROR_SUCCESS;
}

// A REG_SZ or REG_EXPAND_SZ value as UTF-8 (unexpanded).
LONG ReadString(HKEY key, const wchar_t* name, std::string& out) {
  DWORD type = 0, size = 0;
  // Asks for type and size first, without a buffer.
  LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATATYPE;
  // Sizes are in bytes and a stored string may lack its terminator, so one extra character is
  // added: 10 bytes give 5 + 1 = 6 characters. Should the value outgrow this before the second
  // query, that query's error is returned.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
  if (status != ERROR_SUCCESS) return status;
  // `got` now holds the bytes actually read.
  text.resize(got / sizeof(wchar_t));
  text.resize(std::wcslen(text.c_str()));  // the value ends at its first NUL
  out = Utf8(text);
  return ERROR_SUCCESS;
}

}  // namespace

utils::Result<SystemProxyConfig> getWindowsProxy() {
  HKEY opened = nullptr;
  if (const LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &opened);
      status != ERROR_SUCCESS)
    return Failure(status);
  const Key key(opened);
  SystemProxyConfig config;

  std::uint64_t enable = 0;
  if (const LONG status = ReadInteger(key.get(), L"ProxyEnable", enable);
      status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return Failure(status);
  config.enabled = enable == 1;

  std::string server;
  if (const LONG status = ReadString(key.get(), L"ProxyServer", server);
      status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return Failure(status);
  ParseProxyServer(server, config);

  std::string text;
  if (ReadString(key.get(), L"AutoConfigURL", text) == ERROR_SUCCESS) config.autoConfigUrl = text;
  if (std::string bypass; ReadString(key.get(), L"ProxyOverride", bypass) == ERROR_SUCCESS)
    config.bypassList = SplitAll(bypass, ';');
  return config;
}

utils::Result<SystemProxyConfig> GetSystemProxy() { return getWindowsProxy(); }

}  // namespace platform
