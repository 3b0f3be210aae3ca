/*
 * Formats digests and random bytes as hexadecimal text. The hash helpers encode the raw output of
 * the primitives, so a digest the system refuses comes out as an empty string.
 */
#include "utils/encrypt/digest.hpp"

#include "utils/encrypt/primitives.hpp"
#include "utils/encrypt/random.hpp"

namespace utils::encrypt {

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string Md5Hex(std::string_view data) { return HexEncode(primitives::Digest(primitives::Hash::Md5, data)); }
std::string Sha256Hex(std::string_view data) { return HexEncode(primitives::Digest(primitives::Hash::Sha256, data)); }

std::string UuidV4() {
  unsigned char b[16];
  if (!RandomBytes(b, sizeof b)) return "";
  // The high four bits of byte 6 hold the version and the top two of byte 8 the variant: 0xFF
  // becomes 0x4F and 0xBF respectively.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  const std::string h = HexEncode(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace utils::encrypt
