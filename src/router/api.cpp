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
    // The translation routes pass the token gate.
    auto trans = table.Group("/api/v1/trans", {middlewares::JWTAuth()});
    trans.Handle("POST", "/text", {Wrap(api::TextTrans)});
    trans.Handle("POST", "/batch", {Wrap(api::BatchTransText)});
    trans.Handle("POST", "/image", {Wrap(api::TransImage)});
    trans.Handle("POST", "/voice", {Wrap(api::TransVoice)});
    trans.Handle("POST", "/init", {Wrap(api::InitTrans)});
    trans.Handle("POST", "/ai", {Wrap(api::AICompletion)});
    table.Handle("POST", "/api/v1/trans/notify", {Wrap(api::LnvNotify)});
  });
}

}  // namespace router
