#pragma once
// The tool's command line. The repair runs only when there is no argument at
// all: a tool that stops processes and moves the user's data must never act
// on a mistyped flag. -h/-help prints the usage and -version the version and
// the build (one or two dashes alike), both to standard output with status 0;
// any other argument prints the usage to standard error with status 2.
#include <optional>
#include <string>
#include <vector>

namespace repair {

struct CommandLineAnswer {
  int status;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// What to print instead of repairing, or nothing when the repair should run.
std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args);

}  // namespace repair
