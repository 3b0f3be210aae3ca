#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup/directories.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using app::startup::ComputeDirectories;
namespace fs = std::filesystem;

TEST(Directories, WorkDirectoryRules) {
  struct Case {
    const char* env;
    const char* userProfile;
    const char* want;
  };
  const Case cases[] = {
      {"prod", "/users/user", "/users/user/Documents/lintavo"},
      {"prod", "/users/user/Documents", "/users/user/Documents/lintavo"},
      {"prod", "/users/MyDocumentsFolder", "/users/MyDocumentsFolder/lintavo"},
      {"prod", "", "/home/me/lintavo"},
      {"dev", "/users/user", "/base"},
      {"staging", "", "/base"},
      {"Prod", "/users/user", "/base"},
  };
  for (const auto& c : cases) {
    auto d = ComputeDirectories("lintavo", c.env, "/base", c.userProfile, "/home/me");
    EXPECT_EQ(d.work, fs::path(c.want)) << c.env << " " << c.userProfile;
    EXPECT_EQ(d.data, d.work / "data");
    EXPECT_EQ(d.logs, d.work / "logs");
    EXPECT_EQ(d.tmp, d.work / "data" / "tmp");
    EXPECT_EQ(d.userConfig, fs::path("/home/me/.config/lintavo"));
  }
}

TEST(Directories, CreatesAllAndEmptiesTheTemporaryFolder) {
  // ResetTempDirectory points the temporary-folder variables at the new
  // folder; they are put back so later tests in this process find theirs.
  testsupport::ScopedEnv restore;
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) restore.Keep(name);
  testsupport::TempDir root;
  auto d = ComputeDirectories("lintavo", "prod", root / "base", "", root / "home");
  root.Write("home/lintavo/data/tmp/left-over/file.txt", "from an earlier run");
  ASSERT_TRUE(app::startup::CreateDirectories(d).ok());
  EXPECT_TRUE(fs::exists(d.tmp / "left-over/file.txt")) << "creating leaves the temporary folder alone";
  ASSERT_TRUE(app::startup::ResetTempDirectory(d).ok());
  for (const auto& p : {d.userConfig, d.work, d.data, d.logs, d.tmp}) EXPECT_TRUE(fs::is_directory(p)) << p;
  EXPECT_TRUE(fs::is_empty(d.tmp));
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) EXPECT_EQ(std::getenv(name), d.tmp.string()) << name;
  ASSERT_TRUE(app::startup::CreateDirectories(d).ok()) << "existing folders are not an error";
}

TEST(Directories, AFileInTheWayIsAFatalWithItsStatus) {
  testsupport::TempDir root;
  auto d = ComputeDirectories("lintavo", "prod", root / "base", "", root / "home");
  root.Write("home/lintavo/logs", "a file where the logs folder belongs");
  auto fatal = app::startup::CreateDirectories(d);
  ASSERT_FALSE(fatal.ok());
  EXPECT_EQ(fatal.error().status, -5);
  EXPECT_TRUE(fatal.error().message.starts_with("create logs folder [" + d.logs.string() + "] failed: "))
      << fatal.error().message;
}
