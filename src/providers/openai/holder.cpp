#include "providers/openai/holder.hpp"

#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "providers/relay_config.hpp"

namespace providers::openai {

State Holder::Current() const {
  utils::ReaderLock reading(clientLock_);
  return state_;
}

utils::Status Holder::Refresh() {
  utils::WriterLock refreshing(clientLock_);
  logging::App()->Info("refresh gpt key");
  auto keys = keyStore_.GetAPIKeys(std::string(kChatGpt.aiKeyPool), 1);
  if (keys.empty()) {
    state_ = State{};
    return utils::Error{"无有效的key"};
  }
  auto config = providers::ParseRelayConfig(keys.front().Comment);
  if (!config) {
    logging::App()->Error("gpt json.Unmarshal error: {}", config.error().message);
    state_.key.reset();
    return utils::Error{"系统错误(unmarshal parse json)"};
  }
  state_.key = keys.front();
  state_.url = config->Url;
  state_.client = std::make_shared<const Client>(keys.front().AppKey, config->Url, publicUrl_);
  logging::App()->Info("refresh gptkey成功, 新的key: {}", MaskKey(keys.front().AppKey));
  return {};
}

utils::Status Holder::Reload(const std::string& key, const std::string& failure) {
  logging::App()->Info("reload gpt key: {}, err: {}", MaskKey(key), failure);
  const auto current = Current().key;
  if (current && key != current->AppKey) return {};  // another caller changed keys already
  if (current) {
    logging::App()->Info("更新失效的key");
    auto comment = GetCommentString(current->Comment, failure);
    if (auto removed =
            keyStore_.RemoveKey(current->AppKey, comment ? *comment : "", std::string(kChatGpt.aiKeyPool), 3);
        !removed.ok()) {
      logging::App()->Error("更新gptkey时出错 : {}", removed.error().message);
      return utils::Error{"系统错误"};
    }
  }
  if (auto refreshed = Refresh(); !refreshed.ok()) return refreshed;
  logging::App()->Info("更新gptkey成功");
  return {};
}

bool IsNeedChangeKey(const utils::Error& error) {
  if (error.Is(utils::ErrorKind::Transport) || error.Is(utils::ErrorKind::Timeout)) return false;
  // "error, status code: 429, message: slow down" matches by its status. "not supported" also
  // catches the client's own refusal of a model before sending.
  for (const char* mark : {"429", "Rate limit reached", "exceeded your current quota", "401", "Invalid Authentication",
                           "Incorrect API key", "403", "not supported"})
    if (error.message.find(mark) != std::string::npos) return true;
  return false;
}

utils::Result<std::string> GetCommentString(const std::string& comment, const std::string& failure) {
  auto config = providers::ParseRelayConfig(comment);
  if (!config) {
    logging::App()->Error("gpt json.Unmarshal error: {}", config.error().message);
    return utils::Error{"系统错误(unmarshal parse json)"};
  }
  config->ErrMsg = failure;
  return providers::MarshalRelayConfig(*config);
}

std::string MaskKey(const std::string& key) {
  // At 16 characters, eight stay hidden: "abcd1234efgh5678" gives "abcd****5678".
  if (key.size() < 16) return "****";
  return key.substr(0, 4) + "****" + key.substr(key.size() - 4);
}

}  // namespace providers::openai
