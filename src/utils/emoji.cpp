/*
 * Decodes UTF-8 strictly and tests code points against fixed ranges. ContainsEmoji walks the text
 * through ForEachCodePoint, which calls DecodeUtf8 and moves on by the length it reports.
 */
#include "utils/emoji.hpp"

namespace utils {

bool IsEmoji(char32_t c) {
  return (c >= 0x2600 && c <= 0x26FF) || (c >= 0x2700 && c <= 0x27BF) || (c >= 0x1F300 && c <= 0x1F5FF) ||
         (c >= 0x1F600 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F700 && c <= 0x1F77F) ||
         (c >= 0x1F780 && c <= 0x1F7FF) || (c >= 0x1F800 && c <= 0x1FAFF);
}

bool ContainsEmoji(std::string_view text) {
  bool found = false;
  ForEachCodePoint(text, [&](char32_t c, std::string_view) { found = found || IsEmoji(c); });
  return found;
}

char32_t DecodeUtf8(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  // Every failure below returns with this 1, so the caller resumes at the next byte.
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t c, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1, c = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) need = 2, c = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) need = 3, c = b0 & 0x07, min = 0x10000;
  else return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return 0xFFFD;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values beyond Unicode: E0 80 80 gives 0, below its
  // minimum 0x800, while E2 98 80 gives 0x2600 and passes.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return c;
}

}  // namespace utils
