#pragma once
// The start of lintavo_backend: command line, configuration, directories,
// logs, listener, global state, routes; then it waits for a termination
// signal. Fatal failures end the process with the status of their kind.
#include <string>
#include <vector>

namespace initialize {

// `args` without the program name. Returns only to report the status of an
// option problem (2, or 0 after -help); every other way out ends the process.
int Startup(const std::vector<std::string>& args);

}  // namespace initialize
