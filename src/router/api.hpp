#pragma once
#include "api/close.hpp"
#include "api/proxy.hpp"
#include "api/translation.hpp"
#include "http/router.hpp"

namespace router {

// What the API routes hand to their handlers; the owner keeps every part
// alive while the routes can run.
struct ApiParts {
  const api::Translation& translation;
  api::Closer& closer;
  api::ProxyPorts& proxyPorts;
  http::Handler tokenGate;  // runs before every translation route
};

// Registers the API routes on the router's table (published whole).
void Api(http::Router& router, ApiParts parts);

}  // namespace router
