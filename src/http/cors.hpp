#pragma once
#include "http/context.hpp"

namespace http {

// Puts the cross-origin headers on every answer; answers OPTIONS at once with
// 204, no body and "Access-Control-Max-Age: 3600", without running the rest.
void Cors(Context& ctx);

}  // namespace http
