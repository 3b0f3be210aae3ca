#pragma once
// The channel code tables, loaded from the account server at every
// translator initialisation.
#include <chrono>
#include <string>

#include "app/translate/code_tables.hpp"
#include "providers/account_server.hpp"
#include "utils/result.hpp"

namespace app::translate {

// GET <baseUrl>/trans/chcode (the session's base URL as set, without
// fallback; no token), within `timeout`, noting its outcome in `reach` when
// given. A failure is logged "请求渠道代码失败：%s" and returned; a table the
// reply lacks is absent.
utils::Result<translate::CodeTables> GetChannelCode(const std::string& baseUrl, std::chrono::milliseconds timeout,
                                                    providers::AccountReach* reach = nullptr);

// Installs the tables of getChannelCode in `codes` and says whether it did. On failure
// writes the panic entry "初始化渠道代码失败<reason>" and returns false; the
// previous tables stay, and the caller ends its request without an answer
// (Context::Abort).
[[nodiscard]] bool InitChannelCode(const std::string& baseUrl, std::chrono::milliseconds timeout, ChannelCodes& codes,
                                   providers::AccountReach* reach = nullptr);

}  // namespace app::translate
