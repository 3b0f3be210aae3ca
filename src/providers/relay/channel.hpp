#pragma once
// The channel table's rows of the relay server: one client per relay key
// channel; the Youdao relay serves every name no other row lists.
#include "providers/channel.hpp"

namespace providers::relay {

Channel BaiduRow();
Channel DeeplRow();
Channel GoogleRow();
Channel YoudaoRow();

}  // namespace providers::relay
