#include "support/backend.hpp"

namespace testsupport {

std::string DevDefaults(int port, const std::string& coreExtra) {
  return R"({"logger":{"level":"info","filename":"lnv.log"},
  "core_logger":{"level":"info","filename":"lnv-core.log")" + coreExtra + R"(},
  "http":{"enable":true,"port":)" + std::to_string(port) + R"(,"network":false},
  "static":{"enable":true,"dist":"public/dist"}})";
}

}  // namespace testsupport
