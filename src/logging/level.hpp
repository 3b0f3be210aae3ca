#pragma once
// The seven log levels, lowest first.
#include <optional>
#include <string_view>

namespace logging {

enum class Level { Debug, Info, Warn, Error, DPanic, Panic, Fatal };

// "debug" ... "fatal", also in capitals; "" means info; anything else fails.
std::optional<Level> ParseLevel(std::string_view name);

// "DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL".
std::string_view LevelName(Level level);

}  // namespace logging
