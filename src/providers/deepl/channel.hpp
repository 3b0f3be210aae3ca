#pragma once
// The channel table's row of this provider: DeepL's API on the plan its key names (LNV_DEEPL_FREE_URL, LNV_DEEPL_PRO_URL,
// LNV_DEEPL_UPRO_URL; see deepl.cpp).
#include "providers/channel.hpp"

namespace providers::deepl {

Channel Row();

}  // namespace providers::deepl
