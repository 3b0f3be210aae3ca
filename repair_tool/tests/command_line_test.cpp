#include <gtest/gtest.h>

#include "command_line.hpp"

using repair::AnswerCommandLine;

TEST(CommandLine, NoArgumentsRunsTheRepair) { EXPECT_FALSE(AnswerCommandLine({}).has_value()); }

TEST(CommandLine, EveryArgumentOnlyPrints) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* outStart;  // empty: nothing on standard output
    bool usageOnStderr;
  };
  const Case cases[] = {
      {{"-h"}, 0, "Usage of lintavo_repair:", false},
      {{"--help"}, 0, "Usage of lintavo_repair:", false},
      {{"-version"}, 0, "lintavo_repair 0.1.0 (", false},
      {{"--version"}, 0, "lintavo_repair 0.1.0 (", false},
      // Mistyped, unknown or extra: the usage, and no repair.
      {{"--hlep"}, 2, "", true},
      {{"help"}, 2, "", true},
      {{"---help"}, 2, "", true},
      {{"-version=1"}, 2, "", true},
      {{"-h", "-version"}, 2, "", true},
      {{""}, 2, "", true},
  };
  for (const auto& c : cases) {
    auto answer = AnswerCommandLine(c.args);
    ASSERT_TRUE(answer.has_value()) << testing::PrintToString(c.args);
    EXPECT_EQ(answer->status, c.status) << testing::PrintToString(c.args);
    if (*c.outStart) {
      EXPECT_TRUE(answer->out.starts_with(c.outStart)) << answer->out;
    } else {
      EXPECT_EQ(answer->out, "");
    }
    EXPECT_EQ(answer->err.starts_with("Usage of lintavo_repair:"), c.usageOnStderr) << answer->err;
  }
}

TEST(CommandLine, UsageListsEveryOption) {
  const auto usage = AnswerCommandLine({"-h"})->out;
  for (const char* option : {"-h, -help", "-version", "status 2"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}
