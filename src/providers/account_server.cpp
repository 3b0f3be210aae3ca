#include "providers/account_server.hpp"

namespace providers {

utils::Result<http::OutgoingResponse> CallAccountServer(const AccountCall& call) {
  http::OutgoingRequest request;
  request.method = call.method;
  request.url = call.url;
  if (call.token) request.headers.emplace_back("x-token", *call.token);
  if (!call.contentType.empty()) request.headers.emplace_back("Content-Type", call.contentType);
  request.body = call.body;
  request.timeout = call.untimed ? std::chrono::milliseconds(0) : call.timeout;
  request.cancel = call.cancel;
  auto reply = http::Send(request);
  if (call.reach && (reply || !call.cancel.stop_requested())) call.reach->Note(reply ? nullptr : &reply.error());
  return reply;
}

}  // namespace providers
