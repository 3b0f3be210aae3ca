#pragma once
// The one outgoing HTTP client, used by every caller of a peer (account
// server, relay, providers, proxy daemon). Each call has its own time limit
// and can be cancelled by its caller; connections are kept alive and reused
// per host across calls and threads. Every call names the program in its
// User-Agent (user_agent.hpp).
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "http/message.hpp"
#include "utils/result.hpp"

namespace http {

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The whole call, connecting included. Zero: no overall limit; then only
  // connecting is limited (10 s) and TCP keep-alive probes notice a peer
  // that has gone away.
  std::chrono::milliseconds timeout{30000};
  std::stop_token cancel;  // a stop request ends the call at once
  // Zero: none. The caller's own deadline, this long after the call starts:
  // the call ends there as cancelled, as by a stop request, whatever
  // `timeout` says. For a caller that waits on its own thread and so has
  // nobody to request the stop for it.
  std::chrono::milliseconds cancelAfter{0};
  std::size_t maxResponseBytes = std::size_t{64} * 1024 * 1024;
};

struct OutgoingResponse {
  int status = 0;
  std::string statusText;  // the status line without the version: "404 Not Found"
  Headers headers;
  std::string body;
};

// Sends the request and waits for the whole answer. Transport failures
// (refused, timed out, cancelled, answer too large) are errors with a message
// text naming the method and the URL without its query (which may hold a
// secret); any HTTP status is an answer. A failure after the answer's head
// arrived (its body cut short, too large, late) keeps that head's status in
// the error's `status`, whose kind stays the failure's; it is 0 otherwise. Calls to loopback addresses never go
// through a proxy named in the environment (http_proxy, all_proxy, ...).
// TLS peers are verified (certificate chain and host name, TLS 1.2 or later)
// against the system's roots, on Linux together with those of LNV_CA_FILE; a
// peer refused there is a transport failure, and logged with its reason.
utils::Result<OutgoingResponse> Send(const OutgoingRequest& request);

}  // namespace http
