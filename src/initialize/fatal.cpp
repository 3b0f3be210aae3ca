#include "initialize/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace initialize {

void Die(const Fatal& fatal) {
  std::string text = "Error: " + fatal.message;
  if (!fatal.detail.empty()) text += (fatal.message.empty() ? "" : " ") + fatal.detail;
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(fatal.status);
}

}  // namespace initialize
