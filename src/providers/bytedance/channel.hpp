#pragma once
// The channel table's row of this provider: Volcengine's translation API, reached directly.
#include "providers/channel.hpp"

namespace providers::bytedance {

Channel Row();

}  // namespace providers::bytedance
