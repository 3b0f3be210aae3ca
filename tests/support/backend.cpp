/*
 * Builds the backend's configuration text and polls a started backend over HTTP until it answers.
 */
#include "support/backend.hpp"

#include <thread>

#include "support/http_client.hpp"

namespace testsupport {

// coreExtra lands right after the core_logger filename, so a non-empty value must start with a
// comma.
std::string DevDefaults(int port, const std::string& coreExtra) {
  return R"({"logger":{"level":"info","filename":"lnv.log"},
  "core_logger":{"level":"info","filename":"lnv-core.log")" +
         coreExtra + R"(},
  "http":{"enable":true,"port":)" +
         std::to_string(port) + R"(,"network":false},
  "static":{"enable":true,"dist":"public/dist"}})";
}

bool WaitForApi(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/hello";
  while (std::chrono::steady_clock::now() < deadline) {
    // A refused connection gives status 0 and is retried; one slow try can overrun limit by about
    // a second.
    if (Send({.url = url, .timeoutMs = 1000}).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testsupport
