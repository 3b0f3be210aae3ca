/*
 * Converts between raw query text and sorted name/value maps. Parsing splits first and decodes
 * each part afterwards, so an escaped separator stays data; encoding escapes each part before
 * joining, for the same reason.
 */
#include "http/url.hpp"

#include <cctype>

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The unsigned char keeps bytes above 127 valid for isalnum and for the table indexes below:
    // '&' (0x26) gives 2 and 6, so "%26".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" is refused since 0 + 2 >= 2, while "%41" passes
      // and gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Query ParseQuery(std::string_view raw) {
  Query query;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto name = PercentDecode(part.substr(0, eq), true);
    auto value = PercentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1), true);
    // A malformed escape drops only its own pair: "a=%zz&b=1" keeps b.
    if (name && value) query[*name].push_back(*value);
  }
  return query;
}

std::string EncodeQuery(const Query& query) {
  std::string out;
  for (const auto& [name, values] : query)
    for (const auto& value : values) {
      if (!out.empty()) out += '&';
      out += QueryEscape(name) + "=" + QueryEscape(value);
    }
  return out;
}

}  // namespace http
