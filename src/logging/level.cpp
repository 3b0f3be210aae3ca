/*
 * Maps log levels to names and back through two tables indexed by the numeric value of Level.
 */
#include "logging/level.hpp"

#include <array>

namespace logging {
namespace {

// Both tables must keep the order of the Level enumerators: a matching index is cast straight to a
// Level, and LevelName indexes by the level.
constexpr std::array<std::string_view, 7> kLower = {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"};
constexpr std::array<std::string_view, 7> kUpper = {"DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL"};

}  // namespace

std::optional<Level> ParseLevel(std::string_view name) {
  if (name.empty()) return Level::Info;
  for (size_t i = 0; i < kLower.size(); ++i)
    if (name == kLower[i] || name == kUpper[i]) return static_cast<Level>(i);
  return std::nullopt;
}

std::string_view LevelName(Level level) { return kUpper[static_cast<size_t>(level)]; }

}  // namespace logging
