#pragma once
// Start-up step 4: the user directories.
#include <filesystem>
#include <string>

#include "app/startup/fatal.hpp"

namespace app::startup {

struct Directories {
  std::filesystem::path base;        // working directory joined with -basedir; not created
  std::filesystem::path userConfig;  // home/.config/<app>
  std::filesystem::path work;
  std::filesystem::path data;  // work/data
  std::filesystem::path logs;  // work/logs
  std::filesystem::path tmp;   // data/tmp, emptied at every start
};

// The work directory is, when env is exactly "prod", USERPROFILE followed by
// the app name if USERPROFILE contains "Documents", else USERPROFILE,
// "Documents", app; with no USERPROFILE, home/app. Any other env: the base.
Directories ComputeDirectories(const std::string& appName, const std::string& env, const std::filesystem::path& base,
                               const std::string& userProfile, const std::filesystem::path& home);

// Creates the directories in table order with all missing parents (the
// temporary directory apart). Existing ones are left as they are.
utils::Status CreateDirectories(const Directories& dirs);

// Deletes the temporary directory with its content, creates it empty and
// points TMPDIR, TEMP and TMP at it. The start runs it only once it knows
// that no other instance serves on its port: the folder may be that one's.
utils::Status ResetTempDirectory(const Directories& dirs);

}  // namespace app::startup
