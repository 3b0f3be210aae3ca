#include "providers/remove_emojis.hpp"

#include "utils/emoji.hpp"

namespace providers {

std::string RemoveEmojis(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  utils::ForEachCodePoint(text, [&](char32_t c, std::string_view bytes) {
    if (!utils::IsEmoji(c)) out += bytes;
  });
  return out;
}

}  // namespace providers
