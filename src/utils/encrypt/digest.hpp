#pragma once
// Message digests as lower-case hexadecimal text.
#include <string>
#include <string_view>

namespace utils::encrypt {

// Bytes as lower-case hexadecimal text.
std::string HexEncode(std::string_view bytes);

std::string Md5Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);

// 16 bytes from the secure random source as a version-4 UUID in lower-case
// 8-4-4-4-12 form; empty when the source fails.
std::string UuidV4();

}  // namespace utils::encrypt
