#include "app/startup/directories.hpp"

#include <fmt/format.h>

#include "platform/env.hpp"

namespace app::startup {

namespace fs = std::filesystem;

Directories ComputeDirectories(const std::string& appName, const std::string& env, const fs::path& base,
                               const std::string& userProfile, const fs::path& home) {
  Directories d;
  d.base = base;
  d.userConfig = home / ".config" / appName;
  if (env != "prod") {
    d.work = base;
  } else if (userProfile.empty()) {
    d.work = home / appName;
  } else if (userProfile.find("Documents") != std::string::npos) {
    d.work = fs::path(userProfile) / appName;
  } else {
    d.work = fs::path(userProfile) / "Documents" / appName;
  }
  d.data = d.work / "data";
  d.logs = d.work / "logs";
  d.tmp = d.data / "tmp";
  return d;
}

utils::Status CreateDirectories(const Directories& d) {
  const std::tuple<const fs::path&, const char*, int> steps[] = {
      {d.userConfig, "create user home conf folder [{}] failed: {}", -2},
      {d.work, "create work folder [{}] failed: {}", -3},
      {d.data, "create data folder [{}] failed: {}", -4},
      {d.logs, "create logs folder [{}] failed: {}", -5},
  };
  for (const auto& [path, message, status] : steps) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
      auto reason = ec ? ec.message() : std::string("not a directory");
      return Fatal(status, fmt::format(fmt::runtime(message), path.string(), reason));
    }
  }
  return {};
}

utils::Status ResetTempDirectory(const Directories& d) {
  std::error_code ec;
  fs::remove_all(d.tmp, ec);
  if (!ec) fs::create_directories(d.tmp, ec);
  if (ec) return Fatal(-6, fmt::format("create tmp folder [{}] failed: {}", d.tmp.string(), ec.message()));
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) platform::SetEnv(name, d.tmp.string());
  return {};
}

}  // namespace app::startup
