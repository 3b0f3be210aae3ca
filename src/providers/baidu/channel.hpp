#pragma once
// The channel table's row of this provider: Baidu's own translation API, reached directly.
#include "providers/channel.hpp"

namespace providers::baidu {

Channel Row();

}  // namespace providers::baidu
