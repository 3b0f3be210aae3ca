#pragma once
#include "app/web/close.hpp"
#include "http/context.hpp"

namespace app::web {

// 200 {"code":0,"msg":"","data":"hello lumen-kit"}.
void Hello(http::Context& ctx);

// Starts the close operation (the process ends 500 ms later with status 0)
// and answers 200 {"code":0,"msg":"","data":null}.
void Exit(Closer& closer, http::Context& ctx);

}  // namespace app::web
