/*
 * Turns the arguments into either nothing, which lets main go on to the repair, or a finished
 * answer that main prints before returning its status.
 */
#include "command_line.hpp"

#if !defined(LNV_VERSION) || !defined(LNV_BUILD)
#error "LNV_VERSION and LNV_BUILD come from the build (repair_tool/CMakeLists.txt)"
#endif

namespace repair {
namespace {

constexpr const char* kUsage =
    "Usage of lintavo_repair:\n"
    "  lintavo_repair\n"
    "    \treset the desktop client's data folder, keeping avatars, data, Local Storage\n"
    "    \tand Partitions, then start the client again after Enter (no arguments)\n"
    "  -h, -help\n"
    "    \tprint this usage and end\n"
    "  -version\n"
    "    \tprint the version and the build and end\n"
    "Any other argument prints this usage and ends with status 2; nothing is repaired.\n";

}  // namespace

std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  // Two dashes are tested before one, since "--help" cut by a single dash would leave "-help" and
  // match no flag.
  std::string_view flag = args[0];
  if (flag.starts_with("--")) {
    flag.remove_prefix(2);
  } else if (flag.starts_with("-")) {
    flag.remove_prefix(1);
  }
  // The text differs from args[0] only if a dash was removed, so a bare "help" is refused, as is
  // "-help" with a second argument.
  const bool alone = args.size() == 1 && flag != args[0];
  if (alone && (flag == "h" || flag == "help")) return CommandLineAnswer{0, kUsage, ""};
  if (alone && flag == "version")
    return CommandLineAnswer{0, std::string("lintavo_repair ") + LNV_VERSION + " (" + LNV_BUILD + ")\n", ""};
  return CommandLineAnswer{2, "", kUsage};
}

}  // namespace repair
