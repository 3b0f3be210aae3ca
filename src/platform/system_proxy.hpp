#pragma once
// The proxy the user configured for the whole system, as per-scheme host and
// port entries. On Windows it is read from the current user's Internet
// settings in the registry (system_proxy_windows.cpp); elsewhere from the
// proxy variables of the environment.
#include <functional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace platform {

struct SystemProxyConfig {
  bool enabled = false;
  std::string httpProxy;
  std::string httpPort;
  std::string httpsProxy;
  std::string httpsPort;
  std::string socksProxy;
  std::string socksPort;
  std::string autoConfigUrl;
  std::vector<std::string> bypassList;
};

// Fills the entries from a proxy server value: either one address for every
// scheme ("host:port", only when it is the whole value) or
// "scheme=host:port" entries separated by ";" (schemes http, https and socks
// in any letter case; others are ignored; a later entry of a scheme wins).
// An address is split at every ":": host and port are the first two pieces,
// a missing port is empty.
void ParseProxyServer(const std::string& value, SystemProxyConfig& config);

// `text` cut at every `separator`, empty parts kept ("a;;b" gives a, "", b).
std::vector<std::string> SplitAll(const std::string& text, char separator);

// The record as one log text: the fields in order, separated by spaces, in
// braces, the bypass list in brackets.
std::string Describe(const SystemProxyConfig& config);

// The system's proxy configuration (see the file comment).
utils::Result<SystemProxyConfig> GetSystemProxy();

#ifdef _WIN32
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet
// Settings: ProxyEnable (an integer; absent is 0), ProxyServer (a string;
// absent is empty) through parseProxyServer, AutoConfigURL and ProxyOverride
// (split at ";") when readable. Failing to open the key, or to read
// ProxyEnable or ProxyServer for another reason than absence, is the error.
utils::Result<SystemProxyConfig> getWindowsProxy();
#endif

// The environment's proxy variables through `env` (a variable's value, ""
// when unset): http_proxy (else HTTP_PROXY) gives the HTTP entry, https_proxy
// (else HTTPS_PROXY) the HTTPS entry, all_proxy (else ALL_PROXY) the SOCKS
// entry when its scheme is socks, socks4, socks4a, socks5 or socks5h. A value
// is a URL (scheme://[user:password@]host:port[/...]) or host:port. Enabled
// when any of the three is set; no_proxy (else NO_PROXY), split at ",", is the
// bypass list.
SystemProxyConfig GetEnvironmentProxy(const std::function<std::string(const char*)>& env);

}  // namespace platform
