#pragma once
// The channel table: every provider's rows, one line each.
#include <vector>

#include "providers/channel.hpp"

namespace providers {

const std::vector<Channel>& Channels();

}  // namespace providers
