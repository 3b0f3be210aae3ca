#include "providers/relay/relay_client.hpp"

#include <thread>

#include "logging/logger.hpp"
#include "providers/relay_config.hpp"
#include "providers/remove_emojis.hpp"
#include "utils/json.hpp"

namespace providers::relay {
namespace {

using json = nlohmann::ordered_json;

// A relay request whose caller has no deadline (a batch) still ends at this.
constexpr std::chrono::seconds kBatchRequestLimit{30};

}  // namespace

// A missing or null member keeps its default, so {} fails with code 0 while {"code":1} succeeds
// with an empty text. Types are checked before the code is judged, so a wrongly typed "data" is
// reported as such even when the code already signals failure.
utils::Result<std::string> ReadRelayAnswer(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return doc.error();
  if (!doc->is_object()) return utils::Error{"json: cannot unmarshal the relay answer: not an object"};
  std::int64_t code = 0;
  std::string info, text;
  if (const auto* c = utils::FindMember(*doc, "code"); c && !c->is_null()) {
    if (!c->is_number_integer()) return utils::Error{"json: cannot unmarshal \"code\" of the relay answer into int"};
    code = c->get<std::int64_t>();
  }
  if (const auto* i = utils::FindMember(*doc, "info"); i && !i->is_null()) {
    if (!i->is_string()) return utils::Error{"json: cannot unmarshal \"info\" of the relay answer into string"};
    info = i->get<std::string>();
  }
  if (const auto* d = utils::FindMember(*doc, "data"); d && !d->is_null()) {
    if (!d->is_object()) return utils::Error{"json: cannot unmarshal \"data\" of the relay answer into an object"};
    if (const auto* t = utils::FindMember(*d, "text"); t && !t->is_null()) {
      if (!t->is_string()) return utils::Error{"json: cannot unmarshal \"data.text\" of the relay answer into string"};
      text = t->get<std::string>();
    }
  }
  if (code != 1) return utils::Error{fmt::format("翻译失败, code: {}, err: {}", code, info)};
  return text;
}

namespace {

// Only the two Chinese codes change, and they match anywhere in the text; "EN" comes back as "EN".
std::string Lower(const std::string& code) {
  if (code.find("zh-TW") != std::string::npos) return "zh-tw";
  if (code.find("zh-CN") != std::string::npos) return "zh-cn";
  return code;
}

}  // namespace

RelayClient::RelayClient(std::string keyChannel, APIKeyStore& store)
    : keyChannel_(std::move(keyChannel)), apiKeyStore_(store) {}

std::optional<providers::TransKey> RelayClient::CurrentKey() const { return state_.Get()->transKey; }
std::string RelayClient::Endpoint() const { return state_.Get()->endpoint; }

void RelayClient::Refresh() {
  utils::Lock refreshing(transKeyLock_);
  auto keys = apiKeyStore_.GetAPIKeys(keyChannel_, 1);
  if (keys.empty()) return;
  auto next = std::make_shared<State>(*state_.Get());
  next->transKey = keys.front();
  if (auto config = providers::ParseRelayConfig(keys.front().Comment)) {
    next->endpoint = config->Url;
  } else {
    next->transKey.reset();  // a key without a usable relay record is dropped
  }
  state_.Set(std::move(next));
}

utils::Result<std::string> RelayClient::Call(const std::string& url, std::string text, std::string from, std::string to,
                                             const CallBounds& bounds) const {
  Adjust(text, from, to);
  json body = json::object();
  body["keywords"] = text;
  body["sourceLanguage"] = from;
  body["targetLanguage"] = to;
  http::OutgoingRequest request{.method = "POST", .url = url, .headers = {{"Content-Type", "application/json"}}};
  request.body = utils::MarshalJson(body);
  BindToBounds(request, bounds, kBatchRequestLimit);
  auto reply = http::Send(request);
  auto result = reply ? ReadRelayAnswer(reply->body) : utils::Result<std::string>(reply.error());
  if (!result) OnCallFailure(text, from, to, result.error());
  return result;
}

utils::Result<std::string> RelayClient::Translate(const TextRequest& request) {
  const auto state = state_.Get();
  if (!state->transKey) return utils::Error{NoKeyError()};
  return Call(state->endpoint + "?token=" + state->transKey->AppKey, request.text, request.from, request.to,
              request.bounds);
}

utils::Result<std::vector<TranslateResult>> RelayClient::BatchTranslate(const BatchRequest& request) {
  const auto state = state_.Get();
  if (!state->transKey) return utils::Error{NoKeyError()};
  const std::string url = state->endpoint + "?token=" + state->transKey->AppKey;
  std::vector<TranslateResult> results;
  for (const auto& text : request.texts) {
    auto dst = Call(url, text, request.from, request.to, request.bounds);
    if (!dst) {
      OnBatchFailure(dst.error());
      return dst.error();
    }
    results.push_back({text, *dst});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return results;
}

void YdProxyTransClient::Adjust(std::string& text, std::string&, std::string&) const { text = RemoveEmojis(text); }

void GoogleProxyTransClient::Adjust(std::string&, std::string& from, std::string& to) const {
  // The match is exact, so "Auto" is sent unchanged. From "auto" to "zh-CN" goes out as an empty
  // source language and "zh-cn".
  if (from == "auto") from.clear();
  from = Lower(from);
  to = Lower(to);
}

void GoogleProxyTransClient::OnCallFailure(const std::string& text, const std::string& from, const std::string& to,
                                           const utils::Error& error) const {
  logging::App()->Error("google trans error:  text: {} ,from : {}, to: {}。\n\n{}", text, from, to, error.message);
}

void GoogleProxyTransClient::OnBatchFailure(const utils::Error& error) const {
  logging::App()->Error("google translate error: {}", error.message);
}

}  // namespace providers::relay
