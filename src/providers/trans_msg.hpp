#pragma once
// One earlier chat message, handed from request bodies to the channels.
#include <cstdint>
#include <string>

namespace providers {

// NOLINTBEGIN(readability-identifier-naming): members are the chat message's fields
struct TransMsg {
  std::string Text;       // "text"
  std::int64_t Type = 0;  // "type": which side of the chat wrote it
};
// NOLINTEND(readability-identifier-naming)

}  // namespace providers
