#include "platform/system_proxy.hpp"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

std::string FirstSet(const std::function<std::string(const char*)>& env, const char* lower, const char* upper) {
  auto value = env(lower);
  return value.empty() ? env(upper) : value;
}

// The scheme of a URL value ("" for host:port) and its host:port.
std::pair<std::string, std::string> SchemeAndAddress(const std::string& value) {
  std::string scheme, rest = value;
  if (const auto mark = value.find("://"); mark != std::string::npos) {
    scheme = value.substr(0, mark);
    rest = value.substr(mark + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {scheme, rest};
}

bool IsSocks(const std::string& scheme) {
  return scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
}

}  // namespace

SystemProxyConfig getEnvironmentProxy(const std::function<std::string(const char*)>& env) {
  SystemProxyConfig config;
  const auto http = FirstSet(env, "http_proxy", "HTTP_PROXY");
  const auto https = FirstSet(env, "https_proxy", "HTTPS_PROXY");
  const auto all = FirstSet(env, "all_proxy", "ALL_PROXY");
  config.Enabled = !http.empty() || !https.empty() || !all.empty();
  std::string server;
  auto add = [&server](const char* scheme, const std::string& address) {
    server += (server.empty() ? "" : ";") + std::string(scheme) + "=" + address;
  };
  if (!http.empty()) add("http", SchemeAndAddress(http).second);
  if (!https.empty()) add("https", SchemeAndAddress(https).second);
  if (const auto [scheme, address] = SchemeAndAddress(all); !all.empty() && IsSocks(scheme)) add("socks", address);
  parseProxyServer(server, config);
  const auto bypass = FirstSet(env, "no_proxy", "NO_PROXY");
  std::string::size_type start = 0;
  while (!bypass.empty()) {
    const auto comma = bypass.find(',', start);
    config.BypassList.push_back(bypass.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return config;
}

utils::Result<SystemProxyConfig> GetSystemProxy() {
  return getEnvironmentProxy([](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
}

}  // namespace platform
