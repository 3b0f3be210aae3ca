/*
 * Turns one log entry into its written line, tab-separated or JSON. FormatLine puts FormatTime and
 * LevelName together with a caller text that arrives ready-made, in the form ShortCaller gives.
 */
#include "logging/line_format.hpp"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "utils/time.hpp"

namespace logging {

std::string FormatTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ms gives
  // second 0 and -1, corrected here to second -1 and 999 ms.
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::int32_t off = utils::LocalOffset(secs);
  const utils::Civil c = utils::ToCivil(secs + off);
  std::string zone = "Z";
  if (off != 0) {
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    // An offset of -12600 seconds gives "-0330": 12600 / 3600 is 3, and the remaining 1800 / 60 is
    // 30.
    zone = fmt::format("{}{:02}{:02}", sign, off / 3600, off % 3600 / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     millis, zone);
}

std::string ShortCaller(std::string_view file, unsigned line) {
  auto last = file.find_last_of("/\\");
  // A separator at index 0 has nothing before it, and last - 1 would wrap around.
  if (last != std::string_view::npos && last > 0) {
    auto previous = file.find_last_of("/\\", last - 1);
    file = file.substr(previous == std::string_view::npos ? 0 : previous + 1);
  }
  return fmt::format("{}:{}", file, line);
}

std::string FormatLine(bool json, Level level, std::chrono::system_clock::time_point when, std::string_view caller,
                       std::string_view message) {
  if (!json) return fmt::format("{}\t{}\t{}\t{}\n", FormatTime(when), LevelName(level), caller, message);
  nlohmann::ordered_json line = {
      {"level", LevelName(level)}, {"time", FormatTime(when)}, {"caller", caller}, {"msg", message}};
  // Invalid UTF-8 in a message is replaced; with the default handler dump would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace logging
