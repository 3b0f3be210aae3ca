#include "app/web/hello_exit.hpp"

#include "app/web/close.hpp"
#include "logging/logger.hpp"

namespace app::web {

void Hello(http::Context& ctx) {
  logging::App()->Info(" print Hello ");
  ctx.JSON(200, {{"code", 0}, {"msg", ""}, {"data", "hello lumen-kit"}});
}

void Exit(Closer& closer, http::Context& ctx) {
  closer.Close();
  ctx.JSON(200, {{"code", 0}, {"msg", ""}, {"data", nullptr}});
}

}  // namespace app::web
