#pragma once
// Base64 in its standard and URL-safe alphabets.
#include <optional>
#include <string>
#include <string_view>

namespace utils::encrypt {

enum class Alphabet { Standard, Url };

// Encodes `data`; with `pad` false the trailing "=" are left out.
std::string Base64Encode(std::string_view data, Alphabet alphabet, bool pad);

// Decodes strictly: only the alphabet's characters, padding only where
// `padded` says it must (Standard: required; Url without padding: refused).
std::optional<std::string> Base64Decode(std::string_view text, Alphabet alphabet, bool padded);

// Decodes as the peers' standard decoder does: standard alphabet with
// padding, line breaks (CR, LF) skipped wherever they stand, non-zero
// leftover bits ignored; any other character outside the alphabet refuses.
std::optional<std::string> Base64DecodeStandard(std::string_view text);

}  // namespace utils::encrypt
