// lintavo_repair: resets the desktop client's per-user data folder, keeping
// the user's important sub-folders. Ends with status 0 on every path.
#include "repair.hpp"
#include "system_platform.hpp"

int main() {
  auto platform = repair::SystemPlatform();
  repair::Tool(*platform).Run();
  return 0;
}
