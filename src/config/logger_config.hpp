#pragma once
// The settings of one log channel, read from its configuration section.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "utils/result.hpp"

namespace config {

struct LoggerConfig {
  bool outputJson = false;
  std::string level = "info";
  std::string filename;
  std::int64_t maxSize = 1024;  // megabytes
  std::int64_t maxAge = 30;     // days
};

// An empty section gives the defaults (the given file name). Otherwise an
// empty text in output_json counts as false, an empty level or filename keeps
// the default, and 0 in max_size or max_age keeps 1024 and 30. A value of the
// wrong type is an error naming the key.
utils::Result<LoggerConfig> ReadLoggerConfig(const nlohmann::ordered_json& section, const std::string& defaultFilename);

}  // namespace config
