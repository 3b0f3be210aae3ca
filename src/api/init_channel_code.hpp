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

// Installs the tables of getChannelCode and says whether it did. On failure
// writes the panic entry "初始化渠道代码失败<reason>" and returns false; the
// previous tables stay, and the caller ends its request without an answer
// (Context::Abort).
[[nodiscard]] bool InitChannelCode();

}  // namespace api
