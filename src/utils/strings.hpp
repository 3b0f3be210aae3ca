#pragma once
#include <string_view>

namespace utils {

// True when `a` and `b` are equal without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace utils
