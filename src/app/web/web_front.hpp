#pragma once
// The web front, built when the listener opens: the middleware chain (cross-
// origin headers, then gzip), the diagnostic routes, the web bundle under
// "/app/", "/browser/" and "/mobile/", the root redirect and the not-found
// answer. API routes are added later by Api.
#include <filesystem>
#include <string>

#include "http/router.hpp"

namespace app::web {

struct WebFrontOptions {
  bool staticEnable = true;          // bundle from the embedded files (else from disk)
  std::string dist = "public/dist";  // the bundle folder, below the base directory on disk
  std::filesystem::path baseDir;
};

http::RouteTable BuildWebFront(const WebFrontOptions& options);

// 404 with the envelope {"code":404,"msg":"not found 'METHOD:path'","data":null}.
void NotFound(http::Context& ctx);

// 302 to "/app/" (user agent contains "Electron"), "/mobile/" (a phone) or
// "/browser/", keeping the query and setting its "f" to 8 random characters
// from a-z and 0-9.
void RootRedirect(http::Context& ctx);

}  // namespace app::web
