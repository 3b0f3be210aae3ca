#pragma once
// The User-Agent every outgoing call carries (client.hpp): the program's
// name and the version it was built as, "lintavo_backend/0.1.0". Peers such
// as DeepL refuse a request without one.
#include <string>

namespace http {

const std::string& UserAgent();

}  // namespace http
