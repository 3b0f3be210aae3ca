#pragma once
// The emoji set: code points in U+2600–U+27BF and U+1F300–U+1FAFF (the
// ranges of dingbats, symbols and pictographs). Variation selectors, joiners,
// flags and other symbols are not emoji.
#include <string_view>

namespace utils {

bool IsEmoji(char32_t c);
// True when any code point of the UTF-8 text is an emoji; bytes that do not
// decode are not emoji.
bool ContainsEmoji(std::string_view text);

// Calls `f(codePoint, bytes)` for each UTF-8 character of `text`; a byte that
// does not start a valid character is passed alone with code point U+FFFD.
template <class F>
void ForEachCodePoint(std::string_view text, F&& f);

// ---- implementation ----
// Decodes one UTF-8 character at `pos`; its length in `len` (1 for a byte
// that does not decode, which gives U+FFFD).
char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& len);

template <class F>
void ForEachCodePoint(std::string_view text, F&& f) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 1;
    const char32_t c = DecodeUtf8(text, pos, len);
    f(c, text.substr(pos, len));
    pos += len;
  }
}

}  // namespace utils
