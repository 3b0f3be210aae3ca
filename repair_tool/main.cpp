// lintavo_repair: resets the desktop client's per-user data folder, keeping
// the user's important sub-folders. Ends with status 0 on every path of the
// repair; any command-line argument only prints (command_line.hpp).
#include <cstdio>

#include "command_line.hpp"
#include "repair.hpp"
#include "system_platform.hpp"

int main(int argc, char** argv) {
  if (auto answer = repair::AnswerCommandLine(std::vector<std::string>(argv + 1, argv + argc))) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->err.c_str(), stderr);
    return answer->status;
  }
  auto platform = repair::SystemPlatform();
  repair::Tool(*platform).Run();
  return 0;
}
