/*
 * Compares and trims text held in views, without copying it.
 */
#include "utils/strings.hpp"

#include <algorithm>
#include <cctype>

#include "utils/emoji.hpp"

namespace utils {
namespace {

bool IsSpace(char32_t c) {
  return (c >= U'\t' && c <= U'\r') || c == U' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  // The bytes are taken as unsigned char because std::tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view TrimSpace(std::string_view text) {
  // These starting values make empty or all-blank text end with `first` not below `end`, giving an
  // empty view. For " a " they become 1 and 2.
  std::size_t first = text.size(), end = 0, pos = 0;
  ForEachCodePoint(text, [&](char32_t c, std::string_view bytes) {
    if (!IsSpace(c)) {
      first = std::min(first, pos);
      end = pos + bytes.size();
    }
    pos += bytes.size();
  });
  return first < end ? text.substr(first, end - first) : std::string_view();
}

}  // namespace utils
