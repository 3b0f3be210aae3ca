#include "config/options.hpp"

#include <charconv>

namespace config {
namespace {

constexpr const char* kUsage =
    "Usage of lintavo_backend:\n"
    "  -basedir string\n"
    "    \tbase directory, joined onto the working directory (default \"./\")\n"
    "  -debug string\n"
    "    \tdebug flag (default \"false\")\n"
    "  -env string\n"
    "    \trun mode: dev or prod (default \"prod\")\n"
    "  -port string\n"
    "    \tlistening port; 0 keeps the configured port (default \"0\")\n"
    "  -h, -help\n"
    "    \tprint this usage and end\n"
    "  -ssl string\n"
    "    \taccepted, no effect (default \"false\")\n"
    "  -version\n"
    "    \tprint the version and the build and end\n";

// The pointer leads into `o` and lives only as long as it does; null means an unknown name.
std::string* Field(Options& o, std::string_view name) {
  if (name == "env") return &o.env;
  if (name == "basedir") return &o.basedir;
  if (name == "port") return &o.port;
  if (name == "ssl") return &o.ssl;
  if (name == "debug") return &o.debug;
  return nullptr;
}

OptionsExit Fail(const std::string& problem) { return {2, problem + "\n" + kUsage}; }

}  // namespace

std::variant<Options, OptionsExit, VersionAsked> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The first argument that is not an option ends the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return Fail("bad flag syntax: " + std::string(arg));
    auto eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    if (name == "h" || name == "help") return OptionsExit{0, kUsage};
    if (name == "version") {
      if (eq != std::string_view::npos) return Fail("flag takes no value: -version");
      return VersionAsked{};
    }
    std::string* field = Field(options, name);
    if (!field) return Fail("flag provided but not defined: -" + std::string(name));
    if (eq != std::string_view::npos) {
      *field = std::string(body.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      *field = args[++i];
    } else {
      return Fail("flag needs an argument: -" + std::string(name));
    }
  }
  return options;
}

bool ParseBool(const std::string& text) {
  return text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True";
}

int ParsePort(const std::string& text) {
  long long value = 0;
  auto begin = text.data(), end = text.data() + text.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is dropped by hand.
  if (!text.empty() && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Checking ptr refuses trailing text such as "8123x"; the upper bound keeps the cast to int
  // exact.
  if (ec != std::errc() || ptr != end || value <= 0 || value > 0x7fffffff) return 0;
  return static_cast<int>(value);
}

}  // namespace config
