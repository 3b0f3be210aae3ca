#pragma once
// The channel code tables, loaded from the account server at every
// translator initialisation.
#include "api/code_tables.hpp"
#include "utils/result.hpp"

namespace api {

// GET <BaseUrl>/trans/chcode (the base URL as set, without fallback; no
// token). A failure is logged "请求渠道代码失败： %s" and returned; a table
// the reply lacks is absent.
utils::Result<api::CodeTables> getChannelCode();

// Installs the tables of getChannelCode. On failure writes the panic entry
// "初始化渠道代码失败<reason>", which ends the request in progress without an
// answer (the HTTP server closes its connection); the previous tables stay.
[[nodiscard]] bool InitChannelCode();

}  // namespace api
