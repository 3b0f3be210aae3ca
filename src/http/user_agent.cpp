#include "http/user_agent.hpp"

namespace http {

const std::string& UserAgent() {
  static const std::string kAgent = std::string("lintavo_backend/") + LNV_VERSION;
  return kAgent;
}

}  // namespace http
