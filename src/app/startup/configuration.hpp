#pragma once
// Start-up steps 2 and 3: the configuration documents and the application name.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/startup/fatal.hpp"

namespace app::startup {

// Where the development pair ("config.default.json", "config.local.json")
// lives below the base directory.
inline constexpr const char* kDevConfigFolder = "src/config";

// The merged configuration: the development pair from disk when `devOrDebug`
// and both files exist and are non-empty; otherwise the embedded default and
// production documents; otherwise the same two files under the base directory.
utils::Result<nlohmann::ordered_json> ResolveConfiguration(bool devOrDebug, const std::filesystem::path& baseDir);

// Checks that sections static, logger, core_logger and http are objects.
utils::Status CheckSections(const nlohmann::ordered_json& config);

// The application name from the package description: "package.json" in the
// base directory in development mode when it is a non-empty object, else the
// embedded "public/package.json" (static.enable true) or the one on disk.
utils::Result<std::string> ReadAppName(bool devMode, bool staticEnable, const std::filesystem::path& baseDir);

}  // namespace app::startup
