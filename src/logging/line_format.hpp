#pragma once
// The two written forms of one log entry, each ending in a line end:
//   console: time TAB LEVEL TAB caller TAB message
//   JSON:    {"level":"LEVEL","time":"...","caller":"...","msg":"..."}
// The time is local ISO 8601 with milliseconds and the zone as +hhmm (Z for UTC).
#include <chrono>
#include <string>
#include <string_view>

#include "logging/level.hpp"

namespace logging {

std::string FormatTime(std::chrono::system_clock::time_point when);

// "dir/file.cpp:42" from a full source path.
std::string ShortCaller(std::string_view file, unsigned line);

std::string FormatLine(bool json, Level level, std::chrono::system_clock::time_point when, std::string_view caller,
                       std::string_view message);

}  // namespace logging
