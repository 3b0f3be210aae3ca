#include "platform/system_proxy.hpp"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void FillPair(const std::string& address, std::string& host, std::string& port) {
  const auto pieces = Split(address, ':');
  host = pieces[0];
  port = pieces.size() > 1 ? pieces[1] : "";
}

}  // namespace

void parseProxyServer(const std::string& value, SystemProxyConfig& config) {
  const auto entries = Split(value, ';');
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      if (entries.size() == 1 && !entry.empty()) FillPair(entry, config.HTTPProxy, config.HTTPPort);
      continue;
    }
    std::string scheme = entry.substr(0, equals);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string address = entry.substr(equals + 1);
    if (scheme == "http") FillPair(address, config.HTTPProxy, config.HTTPPort);
    else if (scheme == "https") FillPair(address, config.HTTPSProxy, config.HTTPSPort);
    else if (scheme == "socks") FillPair(address, config.SOCKSProxy, config.SOCKSPort);
  }
}

std::string Describe(const SystemProxyConfig& c) {
  std::string bypass;
  for (std::size_t i = 0; i < c.BypassList.size(); ++i) bypass += (i ? " " : "") + c.BypassList[i];
  return "{" + std::string(c.Enabled ? "true" : "false") + " " + c.HTTPProxy + " " + c.HTTPPort + " " + c.HTTPSProxy +
         " " + c.HTTPSPort + " " + c.SOCKSProxy + " " + c.SOCKSPort + " " + c.AutoConfigURL + " [" + bypass + "]}";
}

}  // namespace platform
