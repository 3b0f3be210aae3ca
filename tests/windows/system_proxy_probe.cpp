// Built for Windows and run under wine by system_proxy_under_wine.sh.
//   system_proxy_probe parse   checks ParseProxyServer; prints "ok" or the failures
//   system_proxy_probe read    prints "ok " and the registry's record, or "error " and the failure
#include <cstdio>
#include <string>

#include "platform/system_proxy.hpp"
#include "support/proxy_server_cases.hpp"

namespace {

int Parse() {
  int failures = 0;
  for (const auto& [value, want] : testsupport::kProxyServerCases) {
    platform::SystemProxyConfig c;
    platform::ParseProxyServer(value, c);
    const std::string got = testsupport::Pairs(c);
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
