#pragma once
// A channel names table of two names; "youdao" in a comment names nothing.
#include <string_view>

inline constexpr std::string_view kBaidu = "baidu", kBaiduRelay = "baidu-proxy";
