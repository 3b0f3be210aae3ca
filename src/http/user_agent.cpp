#include "http/user_agent.hpp"

namespace http {

const std::string& UserAgent() {
  static const std::string agent = std::string("lintavo_backend/") + LNV_VERSION;
  return agent;
}

}  // namespace http
