#pragma once
// What every implementation of the outgoing client (client.hpp) shares: the
// texts of a failed call and which hosts are never reached through a proxy.
// The texts name the method and the URL without its query: a query may carry
// a token or a signature, and failure texts reach logs, answers and bills.
#include <chrono>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "utils/result.hpp"

namespace http {

// How long connecting may take, whatever the call's overall limit.
inline constexpr std::chrono::milliseconds kConnectLimit{10000};

// "<METHOD> <url without its query>: ", the start of every failure text.
std::string FailurePrefix(const OutgoingRequest& request);

// The call's limit passed (its timeout, or the connect limit for a call
// without one): "... no answer within 0.4 s", kind Timeout. In seconds with
// one decimal: the GPT channel searches error texts for status codes ("429",
// "401", "403"), and no limit below 400 s can spell one this way (a limit of
// 4290 ms could as a number of milliseconds).
utils::Error TimedOut(const OutgoingRequest& request);

// The caller's stop request ended the call: "... cancelled", kind Transport.
utils::Error Cancelled(const OutgoingRequest& request);
// The caller's deadline (cancelAfter) ended the call: the same text, kind
// Timeout.
utils::Error CancelledAtDeadline(const OutgoingRequest& request);

// The answer's body exceeds maxResponseBytes: "... answer larger than N
// bytes", kind BadReply.
utils::Error AnswerTooLarge(const OutgoingRequest& request);

// Any other failure to exchange the call: prefix and `description`, kind
// Transport.
utils::Error TransportFailed(const OutgoingRequest& request, std::string_view description);

// Whether a URL's host names this machine's loopback interface: localhost
// (any letter case), a dotted-quad address in 127.0.0.0/8 or [::1].
bool IsLoopbackHost(std::string_view host);

// Whether a no_proxy list names the host, read as libcurl reads it: "*"
// names every host; otherwise comma-separated names, each matching the host
// itself or its subdomains (a leading dot is optional), letter case aside.
bool NoProxyNames(std::string_view list, std::string_view host);

}  // namespace http
