#include "platform/system_proxy.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform {
namespace {

void FillPair(const std::string& address, std::string& host, std::string& port) {
  const auto pieces = SplitAll(address, ':');
  // SplitAll returns at least one piece, even for empty text, so `pieces[0]` exists.
  host = pieces[0];
  port = pieces.size() > 1 ? pieces[1] : "";
}

// A lower-case variable that is set but empty counts as unset and falls through to the upper-case
// one.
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
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" counts, so a password may contain one.
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {scheme, rest};
}

// Expects lower case, as SchemeAndAddress delivers it.
bool IsSocks(const std::string& scheme) {
  return scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
}

}  // namespace

std::vector<std::string> SplitAll(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    // Text ending in the separator yields a last empty part: at that point `start` equals the
    // size, which `substr` allows.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void ParseProxyServer(const std::string& value, SystemProxyConfig& config) {
  const auto entries = SplitAll(value, ';');
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      if (entries.size() == 1 && !entry.empty()) FillPair(entry, config.httpProxy, config.httpPort);
      continue;
    }
    std::string scheme = entry.substr(0, equals);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string address = entry.substr(equals + 1);
    if (scheme == "http") FillPair(address, config.httpProxy, config.httpPort);
    else if (scheme == "https") FillPair(address, config.httpsProxy, config.httpsPort);
    else if (scheme == "socks") FillPair(address, config.socksProxy, config.socksPort);
  }
}

std::string Describe(const SystemProxyConfig& c) {
  std::string bypass;
  for (std::size_t i = 0; i < c.bypassList.size(); ++i) bypass += (i ? " " : "") + c.bypassList[i];
  return "{" + std::string(c.enabled ? "true" : "false") + " " + c.httpProxy + " " + c.httpPort + " " + c.httpsProxy +
         " " + c.httpsPort + " " + c.socksProxy + " " + c.socksPort + " " + c.autoConfigUrl + " [" + bypass + "]}";
}

SystemProxyConfig GetEnvironmentProxy(const std::function<std::string(const char*)>& env) {
  SystemProxyConfig config;
  const auto http = FirstSet(env, "http_proxy", "HTTP_PROXY");
  const auto https = FirstSet(env, "https_proxy", "HTTPS_PROXY");
  const auto all = FirstSet(env, "all_proxy", "ALL_PROXY");
  config.enabled = !http.empty() || !https.empty() || !all.empty();
  std::string server;
  auto add = [&server](const char* scheme, const std::string& address) {
    server += (server.empty() ? "" : ";") + std::string(scheme) + "=" + address;
  };
  if (!http.empty()) add("http", SchemeAndAddress(http).second);
  if (!https.empty()) add("https", SchemeAndAddress(https).second);
  if (const auto [scheme, address] = SchemeAndAddress(all); !all.empty() && IsSocks(scheme)) add("socks", address);
  ParseProxyServer(server, config);
  if (const auto bypass = FirstSet(env, "no_proxy", "NO_PROXY"); !bypass.empty())
    config.bypassList = SplitAll(bypass, ',');
  return config;
}

}  // namespace platform
