#include "platform/system_proxy.hpp"

#include <cstdlib>

namespace platform {

utils::Result<SystemProxyConfig> GetSystemProxy() {
  return GetEnvironmentProxy([](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
}

}  // namespace platform
