#include "providers/bytedance/bytedance_client.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "logging/logger.hpp"
#include "providers/channel_names.hpp"

namespace providers::bytedance {
namespace {

const char* kNoKey = "byteDance translate error: 当前渠道无有效的key";
const char* kKeyRenewed = "系统错误，请联系客服或稍后再试";
const char* kServiceError = "接口异常，请稍后再试";

}  // namespace

void TransByteDanceClient::InitTransKey() {
  utils::Lock taking(transKeyLock_);
  auto keys = apiKeyStore_.GetAPIKeys(std::string(kByteDance.keyPool), 1);
  if (!keys.empty()) Publish(keys.front());
}

void TransByteDanceClient::Refresh() { Publish(std::nullopt); }

void TransByteDanceClient::Publish(const std::optional<providers::TransKey>& key) {
  utils::Lock publishing(stateLock_);
  auto next = std::make_shared<State>(*state_.Get());
  if (key) next->transKey = key;
  if (!next->transKey) return;
  next->client = NewApiClient(endpoint_, next->transKey->AppId, next->transKey->AppKey);
  next->client->timeout = timeout_;
  state_.Set(std::move(next));
}

utils::Result<TranslationResp> TransByteDanceClient::Call(const std::vector<std::string>& texts,
                                                          const std::string& from, const std::string& to,
                                                          const CallBounds& bounds, const std::string& shown,
                                                          bool echo) {
  const auto state = state_.Get();
  if (!state->transKey || !state->client) return utils::Error{kNoKey};
  auto reply = state->client->Json("TranslateText", ByteDanceReq::For(from, to, texts).Body(), bounds);
  if (!reply) {
    const auto& error = reply.error();
    logging::App()->Error("翻译失败, code: {}, text: {}, err: {}",
                          error.Is(utils::ErrorKind::HttpStatus) ? error.status : 500, shown, error.message);
    return error;
  }
  if (echo) {
    const std::string line = fmt::format("{} {}\n", reply->status, reply->body);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  auto resp = DecodeTranslationResp(reply->body);
  if (!resp) {
    logging::App()->Error("翻译失败(解析返回结果失败), resp: {}, err: {}", reply->body, resp.error().message);
    return resp.error();
  }
  if (resp->ResponseMetaData && resp->ResponseMetaData->Error) {
    const auto& error = *resp->ResponseMetaData->Error;
    if (error.CodeN == "100009") {
      InitTransKey();
      Refresh();
      return utils::Error{kKeyRenewed, utils::ErrorKind::KeyRejected};
    }
    logging::App()->Error("接口异常, error: {}", Describe(error));
    return utils::Error{kServiceError, utils::ErrorKind::BadReply};
  }
  return resp;
}

utils::Result<std::string> TransByteDanceClient::Translate(const TextRequest& request) {
  auto resp = Call({request.text}, request.from, request.to, request.bounds, request.text, false);
  if (!resp) return resp.error();
  if (resp->TranslationList.empty()) {
    logging::App()->Error("接口异常, error: {}", "TranslationList is empty");
    return utils::Error{kServiceError, utils::ErrorKind::BadReply};
  }
  return resp->TranslationList.front();
}

utils::Result<std::vector<TranslateResult>> TransByteDanceClient::BatchTranslate(const BatchRequest& request) {
  const auto& texts = request.texts;
  auto resp = Call(texts, request.from, request.to, request.bounds, fmt::format("[{}]", fmt::join(texts, " ")), true);
  if (!resp) return resp.error();
  if (resp->TranslationList.size() > texts.size()) {
    logging::App()->Error("接口异常, error: {} translations for {} texts", resp->TranslationList.size(), texts.size());
    return utils::Error{kServiceError, utils::ErrorKind::BadReply};
  }
  std::vector<TranslateResult> results;
  for (std::size_t i = 0; i < resp->TranslationList.size(); ++i)
    results.push_back({texts[i], resp->TranslationList[i]});
  return results;
}

}  // namespace providers::bytedance
