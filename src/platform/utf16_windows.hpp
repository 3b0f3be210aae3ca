#pragma once
// UTF-8 text to and from the UTF-16 the wide-character Win32 calls take.
// Windows only.
#include <string>
#include <string_view>

namespace platform {

std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

}  // namespace platform
