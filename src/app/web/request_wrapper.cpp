#include "app/web/request_wrapper.hpp"

#include <chrono>

#include "logging/logger.hpp"

namespace app::web {

http::Handler Wrap(http::Handler handler) {
  return [handler = std::move(handler)](http::Context& ctx) {
    auto start = std::chrono::steady_clock::now();
    try {
      handler(ctx);
    } catch (...) {
      // The failure stops here; the answer stays as the handler left it.
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    logging::Core()->Info("http-method:{}, path:{}, exec-time:{}ms", ctx.request.method, ctx.FullPath(), ms);
  };
}

}  // namespace app::web
