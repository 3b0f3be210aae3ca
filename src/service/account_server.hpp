#pragma once
// Calls to the account server: one attempt each, the user's token in
// "x-token", a time limit from the settings so that a hung server cannot
// hold the calling thread for ever.
#include <optional>
#include <string>

#include "http/client.hpp"
#include "utils/result.hpp"

namespace service {

struct AccountCall {
  std::string method = "GET";
  std::string url;                    // the base URL followed by the path
  std::optional<std::string> token;   // sent as "x-token" when present
  std::optional<std::string> body;
  std::string contentType;            // sent when not empty
};

// The answer of any status; transport failures are errors.
utils::Result<http::OutgoingResponse> CallAccountServer(const AccountCall& call);

}  // namespace service
