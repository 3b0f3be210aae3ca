/*
 * Checks Logger writing through a RotatingFile in a temporary folder: what the level lets through,
 * what a line contains, and that concurrent writers neither lose nor tear lines. Each test reads
 * the files back while the logger is still alive, so a line must be in the file once the logging
 * call has returned.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "logging/logger.hpp"
#include "support/temp_dir.hpp"

using namespace logging;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The default limit of 1 GiB is far above what a test writes, so rotation needs a smaller limit
// passed in.
std::shared_ptr<Logger> FileLogger(const std::filesystem::path& path, bool json, Level level,
                                   std::uint64_t maxBytes = 1 << 30, std::string tag = "") {
  LoggerOptions o;
  o.json = json;
  o.level = level;
  o.tag = std::move(tag);
  o.toStderr = false;
  o.file = std::make_unique<RotatingFile>(path, maxBytes, std::chrono::hours(24));
  return std::make_shared<Logger>(std::move(o));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(Logger, WritesOnlyAtOrAboveItsLevelWithTagAndCaller) {
  TempDir dir;
  auto log = FileLogger(dir / "core.log", false, Level::Warn, 1 << 20, "[tag]");
  log->Info("hidden {}", 1);
  log->Warn("shown {} {}", 2, "x");
  log->Error("also shown");
  auto lines = Lines(ReadFile(dir / "core.log"));
  ASSERT_EQ(lines.size(), 2u);
  // The caller is the last folder and name of this very source file; moving or renaming it changes
  // the expected text.
  EXPECT_NE(lines[0].find("\tWARN\tlogging/logger_test.cpp:"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\t[tag] shown 2 x")) << lines[0];
}

TEST(Logger, PanicWritesAndReturns) {
  TempDir dir;
  auto log = FileLogger(dir / "app.log", true, Level::Error);
  EXPECT_NO_THROW(log->Panic("table {} missing", "x"));
  auto j = nlohmann::json::parse(ReadFile(dir / "app.log"));
  EXPECT_EQ(j["level"], "PANIC");
  EXPECT_EQ(j["msg"], "table x missing");
}

TEST(Logger, EveryLineStaysWholeUnderConcurrencyAndRotation) {
  TempDir dir;
  // A small size limit forces many rotations while eight threads write.
  auto log = FileLogger(dir / "app.log", true, Level::Debug, 64 * 1024);
  // The 16000 messages hold at least 640000 bytes of padding, about ten times the limit of 65536,
  // so several rotations are certain.
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->Info("writer {} line {} {}", t, i, std::string(40, 'x'));
    });
  for (auto& w : writers) w.join();
  std::set<std::string> seen;
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    for (const auto& line : Lines(ReadFile(e.path()))) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << "torn line: " << line;
      seen.insert(j["msg"].get<std::string>());
    }
  }
  EXPECT_GT(files, 2u);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}
