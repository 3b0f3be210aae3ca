#pragma once
// Posting a form to Youdao.
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "providers/youdao/authv3.hpp"

namespace providers::youdao {

// POSTs `body` as an application/x-www-form-urlencoded form (names in
// ascending order, repeated names in list order) with `header`, limited to
// 3 seconds and ended early by `cancel`. The reply body when its Content-Type
// contains `expectContentType`; nothing on a transport failure or another
// content type (the body then goes to standard error).
std::optional<std::string> DoPost(const std::string& url, const authv3::Params& header, const authv3::Params& body,
                                  const std::string& expectContentType, std::stop_token cancel = {});

// A decoded reply value the way Go prints it with %v: maps with sorted keys
// as map[k:v ...], lists as [a b], texts bare, null as <nil>.
std::string GoValue(const nlohmann::ordered_json& value);

}  // namespace providers::youdao
