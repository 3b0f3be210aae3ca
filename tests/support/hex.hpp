#pragma once
// Hexadecimal text of bytes and back, for writing test vectors as published.
#include <string>

namespace testsupport {

inline std::string Hex(const std::string& raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) out += std::string{kHex[c >> 4], kHex[c & 15]};
  return out;
}

inline std::string Bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace testsupport
