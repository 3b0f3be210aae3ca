#pragma once
// The command line of lintavo_backend: five single-dash long options, each
// with a value as the next argument or after "=" ("-port 8123", "-port=8123",
// "--port 8123"), and -h/-help and -version, which take none. Whole names
// only; one or two dashes alike.
#include <string>
#include <variant>
#include <vector>

namespace config {

struct Options {
  std::string env = "prod";
  std::string basedir = "./";
  std::string port = "0";
  std::string ssl = "false";
  std::string debug = "false";
};

// Parsing stopped: print `text` to standard error and end with `status`
// (2 for a bad option, 0 for an explicit -h/-help).
struct OptionsExit {
  int status;
  std::string text;
};

// -version: print the program's version and build to standard output and
// end with status 0.
struct VersionAsked {};

std::variant<Options, OptionsExit, VersionAsked> ParseOptions(const std::vector<std::string>& args);

// "1", "t", "T", "true", "TRUE", "True" are true; every other text is false.
bool ParseBool(const std::string& text);

// The port option when it parses as an integer greater than 0, else 0.
int ParsePort(const std::string& text);

}  // namespace config
