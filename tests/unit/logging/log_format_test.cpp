/*
 * Checks the text of a log entry: level names, local timestamps, the shortened caller, and the two
 * layouts, tab-separated for the console and one JSON object per line. Timestamps depend on the
 * process-wide TZ variable, so the tests that format one use a fixture, choose a zone first, and
 * have the earlier setting put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "logging/level.hpp"
#include "logging/line_format.hpp"

using namespace logging;

TEST(LogLevels, NamesParseInBothCasesAndEmptyMeansInfo) {
  const std::pair<const char*, Level> names[] = {
      {"debug", Level::Debug},   {"INFO", Level::Info},   {"warn", Level::Warn},   {"ERROR", Level::Error},
      {"dpanic", Level::DPanic}, {"PANIC", Level::Panic}, {"fatal", Level::Fatal}, {"", Level::Info}};
  for (auto [name, level] : names) EXPECT_EQ(ParseLevel(name), level) << name;
  for (const char* bad : {"Info", "verbose", "warning", "trace"}) EXPECT_FALSE(ParseLevel(bad)) << bad;
  EXPECT_EQ(LevelName(Level::DPanic), "DPANIC");
}

class LogLineTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    // Tells an unset TZ from an empty one, so that TearDown removes the variable instead of
    // leaving it set to "".
    hadTz_ = tz != nullptr;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; conversions could otherwise keep using the previous zone.
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(LogLineTest, TimeIsLocalIso8601WithMillisecondsAndZone) {
  auto when =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1765878650123));  // 2025-12-16T09:50:50.123Z
  UseZone("UTC");
  EXPECT_EQ(FormatTime(when), "2025-12-16T09:50:50.123Z");
  // POSIX zone texts count hours west of UTC, so "CST-8" lies eight hours east and 09:50 becomes
  // 17:50.
  UseZone("CST-8");
  EXPECT_EQ(FormatTime(when), "2025-12-16T17:50:50.123+0800");
  UseZone("EST5");
  EXPECT_EQ(FormatTime(when), "2025-12-16T04:50:50.123-0500");
}

TEST_F(LogLineTest, ConsoleAndJsonForms) {
  UseZone("UTC");
  auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765878650007));
  EXPECT_EQ(FormatLine(false, Level::Warn, when, "api/trans.cpp:12", "a\tb"),
            "2025-12-16T09:50:50.007Z\tWARN\tapi/trans.cpp:12\ta\tb\n");
  auto line = FormatLine(true, Level::Error, when, "api/trans.cpp:12", "缺少 \"x\"");
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per entry";
  // The ordered type keeps the members as written, which lets the test check their order.
  auto j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "time", "caller", "msg"}));
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["time"], "2025-12-16T09:50:50.007Z");
  EXPECT_EQ(j["msg"], "缺少 \"x\"");
}

TEST(LogLine, ShortCallerKeepsLastFolderAndFile) {
  EXPECT_EQ(ShortCaller("/work/main/src/api/trans.cpp", 42), "api/trans.cpp:42");
  EXPECT_EQ(ShortCaller("main.cpp", 7), "main.cpp:7");
  EXPECT_EQ(ShortCaller("C:\\src\\api\\trans.cpp", 3), "api\\trans.cpp:3");
}
