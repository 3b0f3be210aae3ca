#include "router/api.hpp"

#include "api/example.hpp"
#include "router/request_wrapper.hpp"

namespace router {

void Api(http::Router& router) {
  router.Update([](http::RouteTable& table) {
    table.Handle("GET", "/api/hello", {Wrap(api::Hello)});
    table.Handle("GET", "/api/exit", {Wrap(api::Exit)});
  });
}

}  // namespace router
