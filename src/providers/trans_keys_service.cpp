#include "providers/trans_keys_service.hpp"

#include <fmt/format.h>

#include "logging/logger.hpp"
#include "providers/account_server.hpp"
#include "utils/encrypt/aes.hpp"
#include "utils/encrypt/base64.hpp"
#include "utils/json.hpp"

namespace providers {
namespace {

// The records as the log may show them: their addresses only.
std::string Addresses(const std::vector<providers::TransKey>& keys) {
  std::string out = "[";
  for (const auto& key : keys) out += (out.size() > 1 ? " " : "") + fmt::format("{}", static_cast<const void*>(&key));
  return out + "]";
}

utils::Result<std::vector<providers::TransKey>> DecodeKeys(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return doc.error();
  if (!doc->is_object()) return utils::Error{"json: cannot unmarshal the reply: not an object"};
  std::vector<providers::TransKey> keys;
  const auto* data = utils::FindMember(*doc, "data");
  if (!data || data->is_null()) return keys;
  if (!data->is_array()) return utils::Error{"json: cannot unmarshal \"data\": not an array"};
  for (const auto& entry : *data) {
    auto& key = keys.emplace_back();
    if (entry.is_null()) continue;
    if (auto read = utils::FromJson(providers::TransKeyRecord(), entry, key); !read.ok()) return read.error();
  }
  return keys;
}

}  // namespace

// An undecodable or undecryptable text gives the same empty result as an empty input, so the
// caller cannot tell these cases apart.
std::string Decrypt(const std::string& text, const std::string& cipherKey) {
  if (text.empty()) return "";
  auto bytes = utils::encrypt::Base64DecodeStandard(text);
  if (!bytes) return "";
  return utils::encrypt::AesCbcDecrypt(cipherKey, cipherKey, *bytes).value_or("");
}

std::vector<providers::TransKey> TransKeysService::SyncKeys(const std::string& channel, const std::string& token,
                                                            int limit) const {
  logging::App()->Info("同步翻译key: {}", channel);
  auto reply =
      CallAccountServer({.url = fmt::format("{}/trans/keys?channel={}&limit={}", link_.baseUrl(), channel, limit),
                         .token = token,
                         .timeout = link_.timeout,
                         .reach = link_.reach});
  utils::Status failure;
  utils::Result<std::vector<providers::TransKey>> keys = std::vector<providers::TransKey>{};
  if (!reply) failure = reply.error();
  else if (reply->status != 200) failure = utils::Error{reply->statusText, utils::ErrorKind::HttpStatus, reply->status};
  else if (keys = DecodeKeys(reply->body); !keys) failure = keys.error();
  if (!failure.ok()) {
    logging::App()->Error("请求用户信息失败： {}", failure.error().message);
    return {};
  }
  logging::App()->Info("返回了翻译key: {}", Addresses(*keys));
  std::vector<providers::TransKey> out;
  out.reserve(keys->size());
  for (const auto& k : *keys) {
    providers::TransKey key;
    key.ID = k.ID;
    key.Channel = k.Channel;
    key.AppId = Decrypt(k.AppId, link_.keyCipherKey);
    key.AppKey = Decrypt(k.AppKey, link_.keyCipherKey);
    key.Status = k.Status;
    key.CharacterUsage = k.CharacterUsage;
    key.CharacterLimit = k.CharacterLimit;
    key.Comment = k.Comment;
    out.push_back(std::move(key));
  }
  return out;
}

utils::Status TransKeysService::UpdateKeyInfo(const providers::TransKey* key, const std::string& token) const {
  if (!key) return {};
  const auto body = utils::MarshalJson(utils::ToJson(providers::TransKeyRecord(), *key));
  auto reply = CallAccountServer({.method = "POST",
                                  .url = link_.baseUrl() + "/trans/key",
                                  .token = token,
                                  .body = body,
                                  .timeout = link_.timeout,
                                  .reach = link_.reach});
  utils::Status failure;  // of the call or its reply
  if (!reply) failure = reply.error();
  else if (reply->status != 200) failure = utils::Error{reply->statusText, utils::ErrorKind::HttpStatus, reply->status};
  if (!failure.ok()) logging::App()->Error("更新key信息失败： {}", failure.error().message);
  return failure;
}

}  // namespace providers
