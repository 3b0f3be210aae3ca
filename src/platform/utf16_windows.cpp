/*
 * Converts between UTF-8 and UTF-16, calling the system function twice: once without a buffer to
 * learn the length, then to fill a string of that size.
 */
#include "platform/utf16_windows.hpp"

#include <windows.h>

namespace platform {

std::wstring Wide(std::string_view text) {
  // The system call rejects a length of zero.
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return "";
  // With an explicit length, no terminator is needed or counted.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace platform
