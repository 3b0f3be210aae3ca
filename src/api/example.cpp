#include "api/example.hpp"

#include "initialize/close.hpp"
#include "logging/logger.hpp"

namespace api {

void Hello(http::Context& ctx) {
  logging::App()->Info(" print Hello ");
  ctx.JSON(200, {{"code", 0}, {"msg", ""}, {"data", "hello lumen-kit"}});
}

void Exit(http::Context& ctx) {
  initialize::Close();
  ctx.JSON(200, {{"code", 0}, {"msg", ""}, {"data", nullptr}});
}

}  // namespace api
