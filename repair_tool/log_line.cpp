/*
 * Joins a zero-padded local time and the operands into one newline-terminated log line.
 */
#include "log_line.hpp"

#include <cstdio>

namespace repair {

std::string LogLine(const LocalTime& at, const std::vector<std::string>& operands) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", at.year, at.month, at.day, at.hour, at.minute,
                at.second);
  std::string line = stamp;
  // An empty operand still adds its space; an empty list leaves the bare stamp.
  for (const auto& operand : operands) line += " " + operand;
  return line + "\n";
}

}  // namespace repair
