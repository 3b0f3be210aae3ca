#pragma once
// JSON parsing guarded against deep nesting, and JSON text as the desktop
// client's peers write it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "utils/result.hpp"

namespace utils {

// Parses `text`; documents nested deeper than `maxDepth` are refused, so no
// later recursive walk (dump, comparison) can exhaust the stack, and so are
// documents of more than `maxValues` values (each costs some tens of bytes
// whatever its size in the text: "[{},{},...]" would cost 25 times its text).
// Only white space may follow the value; a NUL is refused wherever it is.
Result<nlohmann::ordered_json> ParseJson(std::string_view text, std::size_t maxDepth = 128,
                                         std::size_t maxValues = SIZE_MAX);

// The value limit for a document of `bytes` from an outside client: a few
// thousand values, then one per 64 bytes of text, so that a document costs
// at most about three times its text.
std::size_t ValueLimitFor(std::size_t bytes);

// Compact JSON with "<", ">", "&", U+2028 and U+2029 escaped as \u003c ...
// and invalid UTF-8 replaced by U+FFFD, the way the account server and the
// desktop client's other peers write it.
std::string MarshalJson(const nlohmann::ordered_json& value);

// The first member of `object` whose name equals `key` without regard to
// letter case; nullptr when none (or when `object` is not an object).
const nlohmann::ordered_json* FindMemberIgnoringCase(const nlohmann::ordered_json& object, std::string_view key);

// The member named exactly `key`, else as FindMemberIgnoringCase (the way
// the peers' JSON decoders match keys).
const nlohmann::ordered_json* FindMember(const nlohmann::ordered_json& object, const std::string& key);

}  // namespace utils
