/*
 * Converts between bytes and Base64 text, with one encoder and one shared decoder for both
 * alphabets. The public decoders differ in how they use Decode: Base64Decode asks for the strict
 * check on leftover bits, while Base64DecodeStandard drops line breaks first and skips that check.
 * A refused text yields nullopt, never a partial result.
 */
#include "utils/encrypt/base64.hpp"

#include <array>

namespace utils::encrypt {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string Base64Encode(std::string_view data, Alphabet alphabet, bool pad) {
  auto table = alphabet == Alphabet::Url ? kUrl : kStandard;
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  if (size_t rest = data.size() - i) {
    uint32_t v = uint8_t(data[i]) << 16;
    if (rest == 2) v |= uint8_t(data[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    if (rest == 2) out += table[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

namespace {

std::optional<std::string> Decode(std::string_view text, Alphabet alphabet, bool padded, bool strict) {
  auto table = alphabet == Alphabet::Url ? kUrl : kStandard;
  std::array<int, 256> value;
  value.fill(-1);
  for (size_t i = 0; i < table.size(); ++i) value[static_cast<unsigned char>(table[i])] = static_cast<int>(i);
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.ends_with("==")) text.remove_suffix(2);
    else if (text.ends_with("=")) text.remove_suffix(1);
  }
  // A single character left over carries only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v = value[c];
    if (v < 0) return std::nullopt;
    // Old bits may shift out of the top of `acc`, since at most 12 unread bits are held at once.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Strict: leftover bits must be zero, so every text has one decoding.
  if (strict && bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

// "Zh==" leaves the bits 0001 and is refused here, whereas Base64DecodeStandard reads it as "f".
std::optional<std::string> Base64Decode(std::string_view text, Alphabet alphabet, bool padded) {
  return Decode(text, alphabet, padded, true);
}

std::optional<std::string> Base64DecodeStandard(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return Decode(text, Alphabet::Standard, true, false);
  // Line breaks must go before Decode, which would count them in its length check.
  std::string joined;
  joined.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') joined += c;
  return Decode(joined, Alphabet::Standard, true, false);
}

}  // namespace utils::encrypt
