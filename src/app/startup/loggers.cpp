#include "app/startup/loggers.hpp"

#include <fmt/format.h>

#include "config/logger_config.hpp"
#include "config/merge.hpp"

namespace app::startup {
namespace {

using Built = utils::Result<std::shared_ptr<logging::Logger>>;

Built Build(const nlohmann::ordered_json& config, const char* section, const char* defaultFile, const std::string& tag,
            const std::filesystem::path& logsDir, std::shared_ptr<logging::RecentLines> recent) {
  static const nlohmann::ordered_json kEmpty = nlohmann::ordered_json::object();
  const auto* found = config::FindKey(config, section);
  auto settings = config::ReadLoggerConfig(found ? *found : kEmpty, defaultFile);
  if (!settings) return Fatal(-21, fmt::format("Generate logger error: {}", settings.error().message));
  auto level = logging::ParseLevel(settings->level);
  if (!level) return Fatal(-21, fmt::format("Generate logger error: unrecognized level: \"{}\"", settings->level));
  logging::LoggerOptions options;
  options.json = settings->outputJson;
  options.level = *level;
  options.tag = tag;
  options.file = std::make_unique<logging::RotatingFile>(logsDir / settings->filename,
                                                         static_cast<std::uint64_t>(settings->maxSize) * 1024 * 1024,
                                                         std::chrono::hours(24 * settings->maxAge));
  options.recent = std::move(recent);
  return std::make_shared<logging::Logger>(std::move(options));
}

}  // namespace

utils::Result<LoggerPair> BuildLoggers(const nlohmann::ordered_json& config, const std::filesystem::path& logsDir,
                                       std::shared_ptr<logging::RecentLines> appRecent) {
  auto core = Build(config, "core_logger", "lnv-core.log", kCoreTag, logsDir, nullptr);
  if (!core) return core.error();
  auto app = Build(config, "logger", "lnv.log", "", logsDir, std::move(appRecent));
  if (!app) return app.error();
  return LoggerPair{*core, *app};
}

}  // namespace app::startup
