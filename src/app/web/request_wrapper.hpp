#pragma once
#include "http/context.hpp"

namespace app::web {

// Wraps a handler: runs it, stops a failure it throws (the answer is what it
// had written, or an empty 200), and writes the core-log line
// "http-method:GET, path:/api/hello, exec-time:0ms" with the registered route.
http::Handler Wrap(http::Handler handler);

}  // namespace app::web
