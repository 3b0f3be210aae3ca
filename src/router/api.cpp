#include "router/api.hpp"

#include "api/example.hpp"
#include "api/trans.hpp"
#include "api/trans_image.hpp"
#include "api/trans_init.hpp"
#include "api/trans_voice.hpp"
#include "middlewares/jwt_auth.hpp"
#include "router/request_wrapper.hpp"

namespace router {

void Api(http::Router& router) {
  router.Update([](http::RouteTable& table) {
    table.Handle("GET", "/api/hello", {Wrap(api::Hello)});
    table.Handle("GET", "/api/exit", {Wrap(api::Exit)});
    // The translation routes pass the token gate. They are not wrapped: a
    // failure escaping one of them ends its request without an answer.
    auto trans = table.Group("/api/v1/trans", {middlewares::JWTAuth()});
    trans.Handle("POST", "/text", {api::TextTrans});
    trans.Handle("POST", "/batch", {api::BatchTransText});
    trans.Handle("POST", "/image", {api::TransImage});
    trans.Handle("POST", "/voice", {api::TransVoice});
    trans.Handle("POST", "/init", {api::InitTrans});
    trans.Handle("POST", "/ai", {api::AICompletion});
    table.Handle("POST", "/api/v1/trans/notify", {api::LnvNotify});
  });
}

}  // namespace router
