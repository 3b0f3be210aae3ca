#pragma once
// AES-128 in CBC mode with PKCS#7 padding.
#include <optional>
#include <string>
#include <string_view>

namespace utils::encrypt {

// `key` and `iv` are 16 bytes each.
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plain);
// Nothing when the length is not a multiple of 16 or the padding is invalid.
std::optional<std::string> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipher);

}  // namespace utils::encrypt
