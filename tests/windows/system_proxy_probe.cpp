// Built for Windows and run under wine by system_proxy_under_wine.sh.
//   system_proxy_probe parse   checks parseProxyServer; prints "ok" or the failures
//   system_proxy_probe read    prints "ok " and the registry's record, or "error " and the failure
#include <cstdio>
#include <string>

#include "platform/system_proxy.hpp"

namespace {

int Parse() {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:7890", "127.0.0.1:7890|:|:"},
      {"http=10.0.0.1:3128;https=10.0.0.1:3129;socks=10.0.0.1:1080", "10.0.0.1:3128|10.0.0.1:3129|10.0.0.1:1080"},
      {"HTTP=10.0.0.1:3128;Socks=10.0.0.2:1080", "10.0.0.1:3128|:|10.0.0.2:1080"},
      {"10.0.0.1:3128;socks=10.0.0.1:1080", ":|:|10.0.0.1:1080"},
      {"[::1]:8080", "[:|:|:"},
  };
  int failures = 0;
  for (const auto& [value, want] : cases) {
    platform::SystemProxyConfig c;
    platform::parseProxyServer(value, c);
    const std::string got = c.HTTPProxy + ":" + c.HTTPPort + "|" + c.HTTPSProxy + ":" + c.HTTPSPort + "|" +
                            c.SOCKSProxy + ":" + c.SOCKSPort;
    if (got != want) {
      std::printf("parse %s: got %s, want %s\n", value, got.c_str(), want);
      ++failures;
    }
  }
  if (!failures) std::printf("ok\n");
  return failures ? 1 : 0;
}

int Read() {
  auto read = platform::getWindowsProxy();
  if (!read) std::printf("error %s\n", read.error().message.c_str());
  else std::printf("ok %s\n", platform::Describe(*read).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "parse") return Parse();
  if (mode == "read") return Read();
  std::printf("usage: system_proxy_probe parse|read\n");
  return 2;
}
