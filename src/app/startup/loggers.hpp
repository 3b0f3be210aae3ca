#pragma once
// Start-up step 5: the core log (section core_logger, file "lnv-core.log" by
// default, messages tagged "[lnv-core]") and the application log (section
// logger, "lnv.log"), each writing to its file in the logs directory and to
// standard error. The application log also keeps its last warning and error
// lines in `appRecent`, when given.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/startup/fatal.hpp"
#include "logging/logger.hpp"

namespace app::startup {

inline constexpr const char* kCoreTag = "[lnv-core]";

using LoggerPair = std::pair<std::shared_ptr<logging::Logger>, std::shared_ptr<logging::Logger>>;

// {core, app}, or the −21 failure "Generate logger error: ..." for an unknown
// level name or a value of the wrong type.
utils::Result<LoggerPair> BuildLoggers(const nlohmann::ordered_json& config, const std::filesystem::path& logsDir,
                                       std::shared_ptr<logging::RecentLines> appRecent = nullptr);

}  // namespace app::startup
