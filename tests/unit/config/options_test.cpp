/*
 * Checks how command-line arguments turn into parsed options, a version request or an exit with
 * text and status. ParseOptions returns a variant, so each test settles which alternative it holds
 * before looking at the fields. Option values are still text at that stage; ParseBool and
 * ParsePort, tested last, convert such text and fall back to false or 0 without reporting an
 * error.
 */
#include <gtest/gtest.h>

#include "config/options.hpp"

using config::Options;
using config::OptionsExit;

TEST(ParseOptions, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string env, basedir, port, debug;
  };
  // The value may follow an equals sign or stand in the next argument. "-port=" sets an empty text
  // instead of the default "0" and leaves "-env" to be read as an option of its own.
  const Case cases[] = {
      {{}, "prod", "./", "0", "false"},
      {{"-env", "dev"}, "dev", "./", "0", "false"},
      {{"-port=8123"}, "prod", "./", "8123", "false"},
      {{"--port", "8123", "--basedir=/srv/x"}, "prod", "/srv/x", "8123", "false"},
      {{"-debug", "true", "-ssl", "true", "-env=test"}, "test", "./", "0", "true"},
      {{"-port=", "-env", "prod"}, "prod", "./", "", "false"},
      // The first argument that is not an option ends the options.
      {{"-env", "dev", "stray", "-port", "1"}, "dev", "./", "0", "false"},
  };
  for (const auto& c : cases) {
    auto parsed = config::ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << testing::PrintToString(c.args);
    const auto& o = std::get<Options>(parsed);
    EXPECT_EQ(o.env, c.env);
    EXPECT_EQ(o.basedir, c.basedir);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.debug, c.debug);
  }
}

TEST(ParseOptions, RefusedFormsExitWithUsage) {
  const std::vector<std::vector<std::string>> bad = {
      {"-e", "dev"},                // no prefix guessing
      {"-nosuch", "1"}, {"-port"},  // value missing
      {"---port", "1"}, {"-=x"},
  };
  for (const auto& args : bad) {
    auto parsed = config::ParseOptions(args);
    ASSERT_TRUE(std::holds_alternative<OptionsExit>(parsed)) << testing::PrintToString(args);
    EXPECT_EQ(std::get<OptionsExit>(parsed).status, 2);
    EXPECT_NE(std::get<OptionsExit>(parsed).text.find("Usage of lintavo_backend"), std::string::npos);
  }
  for (const char* version : {"-version", "--version"})
    EXPECT_TRUE(std::holds_alternative<config::VersionAsked>(config::ParseOptions({version}))) << version;
  // The version option takes no value, so "=1" makes it a usage failure.
  EXPECT_EQ(std::get<OptionsExit>(config::ParseOptions({"-version=1"})).status, 2);
  auto help = config::ParseOptions({"-help"});
  ASSERT_TRUE(std::holds_alternative<OptionsExit>(help));
  EXPECT_EQ(std::get<OptionsExit>(help).status, 0);
}

TEST(ParseOptions, BoolAndPortValues) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_TRUE(config::ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False", "yes", "", "tRUE"})
    EXPECT_FALSE(config::ParseBool(f)) << f;
  // The whole text must be a number in range: "12x" gives 0, not 12, and 99999999999 does not fit
  // a 32-bit int.
  const std::pair<const char*, int> ports[] = {{"8123", 8123}, {"+80", 80}, {"abc", 0}, {"0", 0},
                                               {"-5", 0},      {"12x", 0},  {"", 0},    {"99999999999", 0}};
  for (auto [text, want] : ports) EXPECT_EQ(config::ParsePort(text), want) << text;
}
