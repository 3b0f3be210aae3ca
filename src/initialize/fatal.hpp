#pragma once
// A start-up failure that ends the process: "Error: " and the message go to
// standard output, then the process ends with `status` (negative; POSIX
// reports it modulo 256, so -31 is seen as 225).
#include <string>

namespace initialize {

struct Fatal {
  int status;
  std::string message;
  std::string detail;  // extra diagnostic text printed after the message
};

// Prints the failure and ends the process.
[[noreturn]] void Die(const Fatal& fatal);

}  // namespace initialize
