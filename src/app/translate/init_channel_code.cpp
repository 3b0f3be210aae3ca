#include "app/translate/init_channel_code.hpp"

#include "logging/logger.hpp"
#include "providers/account_server.hpp"
#include "utils/json.hpp"

namespace app::translate {
namespace {

using json = nlohmann::ordered_json;

std::optional<std::string> Texts(const json& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return "names must be an object of texts";
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->is_null()) continue;
    if (!it->is_string()) return "names must be an object of texts";
    out[it.key()] = it->get<std::string>();
  }
  return std::nullopt;
}

utils::Result<translate::CodeTables> Decode(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return doc.error();
  if (!doc->is_object()) return utils::Error{"the reply is not a JSON object"};
  translate::CodeTables tables;
  if (const auto* msg = utils::FindMember(*doc, "msg"); msg && !msg->is_null() && !msg->is_string())
    return utils::Error{"msg must be a text"};
  if (const auto* names = utils::FindMember(*doc, "names"); names && !names->is_null()) {
    tables.codeToName.emplace();
    if (auto error = Texts(*names, *tables.codeToName)) return utils::Error{*error};
  }
  if (const auto* codes = utils::FindMember(*doc, "codes"); codes && !codes->is_null()) {
    if (!codes->is_object()) return utils::Error{"codes must be an object of objects of texts"};
    tables.nameToCode.emplace();
    for (auto it = codes->begin(); it != codes->end(); ++it) {
      auto& byChannel = (*tables.nameToCode)[it.key()];
      if (it->is_null()) continue;
      if (Texts(*it, byChannel)) return utils::Error{"codes must be an object of objects of texts"};
    }
  }
  return tables;
}

}  // namespace

utils::Result<translate::CodeTables> GetChannelCode(const std::string& baseUrl, std::chrono::milliseconds timeout,
                                                    providers::AccountReach* reach) {
  auto reply = providers::CallAccountServer({.url = baseUrl + "/trans/chcode", .timeout = timeout, .reach = reach});
  utils::Status failure;
  if (!reply) failure = reply.error();
  else if (reply->status != 200) failure = utils::Error{reply->statusText, utils::ErrorKind::HttpStatus, reply->status};
  if (failure.ok()) {
    auto tables = Decode(reply->body);
    if (tables) return tables;
    failure = tables.error();
  }
  logging::App()->Error("请求渠道代码失败： {}", failure.error().message);
  return failure.error();
}

bool InitChannelCode(const std::string& baseUrl, std::chrono::milliseconds timeout, ChannelCodes& codes,
                     providers::AccountReach* reach) {
  auto tables = GetChannelCode(baseUrl, timeout, reach);
  if (!tables) {
    logging::App()->Panic("初始化渠道代码失败{}", tables.error().message);
    return false;
  }
  codes.Set(std::make_shared<const translate::CodeTables>(std::move(tables.value())));
  return true;
}

}  // namespace app::translate
