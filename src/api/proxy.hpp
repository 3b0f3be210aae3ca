#pragma once
// The proxy endpoints: a local HTTP proxy port on the proxy daemon for one
// messaging account's upstream proxy. No token is needed.
#include "http/context.hpp"

namespace api {

// POST /api/v1/ip: answers the port of the existing service for the same
// upstream configuration, else sets one up and answers its port.
void ProxyStart(http::Context& ctx);

// DELETE /api/v1/ip: removes the service and the chain of the configuration.
void ProxyStop(http::Context& ctx);

}  // namespace api
