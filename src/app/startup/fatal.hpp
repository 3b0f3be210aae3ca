#pragma once
// A start-up failure that ends the process is a Startup error whose `status`
// is the exit status (negative; POSIX reports it modulo 256, so -31 is seen
// as 225).
#include <string>

#include "utils/result.hpp"

namespace app::startup {

utils::Error Fatal(int status, std::string message);

// Prints "Error: " and the failure's message to standard output and ends the
// process with its status.
[[noreturn]] void Die(const utils::Error& fatal);

}  // namespace app::startup
