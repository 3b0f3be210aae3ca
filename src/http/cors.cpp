#include "http/cors.hpp"

namespace http {

void Cors(Context& ctx) {
  auto& h = ctx.response.headers;
  // First in the chain: the answer has no headers yet, so adding is setting.
  h.Add("Access-Control-Allow-Origin", "*");
  h.Add("Access-Control-Allow-Headers", "*");
  h.Add("Access-Control-Expose-Headers",
        "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, "
        "Cache-Control, Content-Language, Content-Type");
  h.Add("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, HEAD, UPDATE, OPTIONS");
  h.Add("Access-Control-Allow-Private-Network", "true");
  h.Add("Access-Control-Allow-Credentials", "true");
  if (ctx.request.method == "OPTIONS") {
    h.Set("Access-Control-Max-Age", "3600");
    ctx.response.status = 204;
    return;
  }
  ctx.Next();
}

}  // namespace http
