#pragma once
// The repair log's line format: "2024/05/01 09:03:07 " and the operands
// separated by single spaces, then a line feed.
#include <string>
#include <vector>

#include "platform.hpp"

namespace repair {

std::string LogLine(const LocalTime& at, const std::vector<std::string>& operands);

}  // namespace repair
