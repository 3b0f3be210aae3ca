#pragma once
#include "http/router.hpp"

namespace router {

// Registers the API routes on the router's table (published whole).
void Api(http::Router& router);

}  // namespace router
