#pragma once
// The channel table's row of this provider: Youdao's own translation API, reached directly.
#include "providers/channel.hpp"

namespace providers::youdao {

Channel Row();

}  // namespace providers::youdao
