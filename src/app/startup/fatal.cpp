#include "app/startup/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace app::startup {

utils::Error Fatal(int status, std::string message) {
  return utils::Error{std::move(message), utils::ErrorKind::Startup, status};
}

void Die(const utils::Error& fatal) {
  std::fputs(("Error: " + fatal.message + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(fatal.status);
}

}  // namespace app::startup
