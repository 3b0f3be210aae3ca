#include "providers/channel_names.hpp"

// "baidu" in a comment is no literal.
const char* kMessage = "baidu translate error";
std::string_view First(std::string_view asked) { return asked == kBaidu ? kBaiduRelay : asked; }
std::string_view Planted(std::string_view asked) { return asked == "baidu" ? "baidu-proxy" : asked; }
