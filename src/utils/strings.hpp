#pragma once
#include <string_view>

namespace utils {

// True when `a` and `b` are equal without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

// `text` without leading and trailing Unicode white space (ASCII blanks,
// U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F
// and the ideographic space U+3000).
std::string_view TrimSpace(std::string_view text);

}  // namespace utils
