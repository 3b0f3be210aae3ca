#pragma once
#include <string>

namespace providers {

// `text` without the characters of the emoji set; every other character
// (also bytes that do not decode) stays in place.
std::string RemoveEmojis(const std::string& text);

}  // namespace providers
