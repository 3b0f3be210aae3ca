#pragma once
// The Comment of relay and GPT keys: a JSON object with the texts "url",
// "model" and "errMsg". The relay clients use the url; the GPT channel and
// the shared AI client also the model, and write errMsg when they report a
// key.
#include <string>

#include "utils/result.hpp"

namespace providers {

// NOLINTBEGIN(readability-identifier-naming): members are the comment document's fields
struct RelayConfig {
  std::string Url;
  std::string Model;
  std::string ErrMsg;
};
// NOLINTEND(readability-identifier-naming)

// Reads a comment; missing or null members stay empty, "null" is an empty
// record. Not JSON, not an object or a member that is not a text: an error.
utils::Result<RelayConfig> ParseRelayConfig(const std::string& comment);

// {"url":...,"model":...,"errMsg":...}, members in this order.
std::string MarshalRelayConfig(const RelayConfig& config);

}  // namespace providers
