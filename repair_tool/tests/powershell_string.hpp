#pragma once
// Reads a single-quoted string of a PowerShell script the way PowerShell's
// tokenizer does, independently of the tool's quoting: the string opens and
// ends at any of five quote characters (', U+2018, U+2019, U+201A, U+201B),
// and a quote character followed by another stands for the second one.
#include <optional>
#include <string>
#include <string_view>

namespace repair::testing {

// The length of the quote character at `at` (1 or 3 bytes of UTF-8), 0 when none.
inline std::size_t QuoteAt(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\'') return 1;
  if (at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
      static_cast<unsigned char>(text[at + 1]) == 0x80 && static_cast<unsigned char>(text[at + 2]) >= 0x98 &&
      static_cast<unsigned char>(text[at + 2]) <= 0x9B)
    return 3;
  return 0;
}

struct PowerShellString {
  std::string value;
  std::size_t end;  // just after the closing quote
};

// The string opening at `at`; nothing when no quote opens there or none closes it.
inline std::optional<PowerShellString> ReadSingleQuoted(std::string_view script, std::size_t at) {
  const std::size_t open = QuoteAt(script, at);
  if (open == 0) return std::nullopt;
  std::string value;
  for (std::size_t i = at + open; i < script.size();) {
    const std::size_t quote = QuoteAt(script, i);
    if (quote == 0) {
      value += script[i++];
      continue;
    }
    const std::size_t next = QuoteAt(script, i + quote);
    if (next == 0) return PowerShellString{value, i + quote};
    value.append(script.substr(i + quote, next));
    i += quote + next;
  }
  return std::nullopt;
}

}  // namespace repair::testing
