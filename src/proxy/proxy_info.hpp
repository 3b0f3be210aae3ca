#pragma once
// The body of both proxy endpoints: one messaging account's upstream proxy.
#include <string>

namespace proxy {

// NOLINTBEGIN(readability-identifier-naming): members are the proxy document's fields
struct ProxyInfo {
  std::string Ip;                 // "ip": host of the upstream proxy
  std::string Port;               // "port": its port, as text
  std::string Name;               // "name": user name (may be empty)
  std::string Password;           // "password" (may be empty)
  std::string Type;               // "type": connector type for the daemon, e.g. "http", "socks5"
  bool EnableSystemNode = false;  // "enableSystemNode": chain the system proxy in front
};
// NOLINTEND(readability-identifier-naming)

}  // namespace proxy
