#include "app/account/user_service.hpp"

#include "logging/logger.hpp"
#include "providers/account_server.hpp"
#include "store/trans_db.hpp"
#include "utils/json.hpp"

namespace app::account {

std::shared_ptr<store::User> UserService::SyncUserInfo(const std::string& token) const {
  const std::string url = account_.baseUrl() + "/user";
  auto reply =
      providers::CallAccountServer({.url = url, .token = token, .timeout = account_.timeout, .reach = account_.reach});
  if (!reply) {
    logging::App()->Error("请求用户信息失败： {}", reply.error().message);
    return nullptr;
  }
  logging::App()->Info("url: {}", url);
  if (reply->status != 200) {
    logging::App()->Error("请求用户信息失败： {}", reply->statusText);
    return nullptr;
  }
  auto user = std::make_shared<store::User>();
  auto doc = utils::ParseJson(reply->body);
  auto read = doc ? utils::FromJson(store::UserRecord(), *doc, *user) : utils::Status(doc.error());
  if (!read.ok()) {
    logging::App()->Error("请求用户信息失败： {}", read.error().message);
    return nullptr;
  }
  if (user->ID.empty()) return nullptr;
  user->Token = token;
  return user;
}

utils::Status UserService::SaveUser(store::User& user) const {
  const auto& record = store::UserRecord();
  store::User existing;
  auto found = db_.First(record, {{"id", user.ID}}, existing);
  if (!found) return found.error();
  if (*found) return db_.Save(record, user);
  return db_.Create(record, user);  // also a record without id, as a new row
}

}  // namespace app::account
