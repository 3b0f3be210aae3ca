#pragma once
// Calls to the account server: one attempt each, the user's token in
// "x-token", a time limit from the settings so that a hung server cannot
// hold the calling thread for ever (except for calls marked untimed).
#include <optional>
#include <stop_token>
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
  // No overall limit, for a call whose effect the server may apply even
  // when its answer comes late: giving up would have it sent again.
  bool untimed = false;
  std::stop_token cancel;             // ends the call at once
};

// The answer of any status; transport failures are errors.
utils::Result<http::OutgoingResponse> CallAccountServer(const AccountCall& call);

}  // namespace service
