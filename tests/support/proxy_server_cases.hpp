#pragma once
// Proxy server values and the pairs they give, checked by the native unit
// tests and by the Windows build under wine: host:port of the HTTP, HTTPS and
// SOCKS entries joined with "|".
#include <string>
#include <utility>

#include "platform/system_proxy.hpp"

namespace testsupport {

inline constexpr std::pair<const char*, const char*> kProxyServerCases[] = {
    {"127.0.0.1:7890", "127.0.0.1:7890|:|:"},
    {"http=10.0.0.1:3128;https=10.0.0.1:3129;socks=10.0.0.1:1080", "10.0.0.1:3128|10.0.0.1:3129|10.0.0.1:1080"},
    {"HTTP=10.0.0.1:3128;Socks=10.0.0.2:1080", "10.0.0.1:3128|:|10.0.0.2:1080"},
    {"ftp=10.0.0.1:21;socks=10.0.0.1:1080", ":|:|10.0.0.1:1080"},
    {"10.0.0.1:3128;socks=10.0.0.1:1080", ":|:|10.0.0.1:1080"},
    {"http=a:1;http=b:2", "b:2|:|:"},
    {"[::1]:8080", "[:|:|:"},
    {"http=host-without-port;https=", "host-without-port:|:|:"},
    {"", ":|:|:"},
    {"h:1:2:3", "h:1|:|:"},
};

inline std::string Pairs(const platform::SystemProxyConfig& c) {
  return c.httpProxy + ":" + c.httpPort + "|" + c.httpsProxy + ":" + c.httpsPort + "|" + c.socksProxy + ":" +
         c.socksPort;
}

}  // namespace testsupport
