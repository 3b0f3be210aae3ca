#pragma once
// Calls to the account server: one attempt each, the user's token in
// "x-token", a time limit so that a hung server cannot hold the calling
// thread for ever (except for calls marked untimed).
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "http/client.hpp"
#include "utils/result.hpp"

namespace providers {

struct AccountCall {
  std::string method = "GET";
  std::string url;                   // the base URL followed by the path
  std::optional<std::string> token;  // sent as "x-token" when present
  std::optional<std::string> body;
  std::string contentType;               // sent when not empty
  std::chrono::milliseconds timeout{0};  // the limit of a timed call
  // No overall limit, for a call whose effect the server may apply even
  // when its answer comes late: giving up would have it sent again.
  bool untimed = false;
  std::stop_token cancel;  // ends the call at once
};

// How a piece below the handlers reaches the account server. The base URL
// and the token are read on every call: the initialisation endpoint may
// replace the URL, and the signed-in user changes, while the process runs.
struct AccountLink {
  std::function<std::string()> baseUrl;  // ending in "/api/v1"
  std::function<std::string()> token;    // the signed-in user's, empty before the first
  std::chrono::milliseconds timeout{0};  // of every timed call
  std::string keyCipherKey;              // decrypts the provider keys it hands out
};

// The answer of any status; transport failures are errors.
utils::Result<http::OutgoingResponse> CallAccountServer(const AccountCall& call);

}  // namespace providers
