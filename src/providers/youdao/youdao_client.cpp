#include "providers/youdao/youdao_client.hpp"

#include <condition_variable>
#include <random>

#include <fmt/format.h>

#include "logging/logger.hpp"
#include "providers/channel_names.hpp"
#include "providers/remove_emojis.hpp"
#include "providers/worker.hpp"
#include "providers/youdao/youdao.hpp"
#include "utils/encrypt/base64.hpp"
#include "utils/json.hpp"

namespace providers::youdao {
namespace {

using json = nlohmann::ordered_json;
using Form = providers::youdao::authv3::Params;
using providers::youdao::GoValue;

const char* kNoKey = "youdao translate error: 当前渠道无有效的key";
const Form kFormHeader{{"Content-Type", {"application/x-www-form-urlencoded"}}};

// The reply as a JSON object; an empty or missing body is a decoding error.
utils::Result<json> DecodeObject(const std::optional<std::string>& body) {
  // This test comes first because the body is dereferenced below; no reply at all and a reply of
  // zero length give the same error.
  if (!body || body->empty()) return utils::Error{"unexpected end of JSON input"};
  auto doc = utils::ParseJson(*body);
  if (!doc) return doc.error();
  // Valid JSON such as [] or 5 is refused here, so the callers can look up members without
  // checking the type again.
  if (!doc->is_object()) return utils::Error{"json: cannot unmarshal the reply into an object"};
  return std::move(doc.value());
}

// "errorCode" is a text; a value of another type matches no code and is
// printed as it stands.
struct ErrorCode {
  std::string text;     // the code when it is a text, else empty
  std::string printed;  // for the failure text
};

// A missing code gives an empty text and the printed form "%!s(<nil>)". A numeric 0 also gives an
// empty text, so single reports it as a failure and not as success.
ErrorCode ErrorCodeOf(const json& reply) {
  const json* code = utils::FindMember(reply, "errorCode");
  if (!code) return {"", "%!s(<nil>)"};
  return {code->is_string() ? code->get<std::string>() : "", GoValue(*code)};
}

// Sleeps `pause` unless a stop is requested first.
void Pause(std::chrono::milliseconds pause, std::stop_token stop) {
  utils::Mutex m;
  std::condition_variable_any cv;  // woken by the stop request only
  utils::Lock lock(m);
  cv.wait_for(lock, stop, pause, [] { return false; });
}

}  // namespace

void TransYouDaoClient::Refresh() {
  utils::Lock refreshing(transKeyLock_);
  auto keys = apiKeyStore_.GetAPIKeys(std::string(kYoudao.keyPool), 1);
  if (keys.empty()) return;
  state_.Set(std::make_shared<State>(State{keys.front()}));
}

utils::Result<std::string> TransYouDaoClient::Single(const providers::TransKey& key, const std::string& text,
                                                     const std::string& from, const std::string& to,
                                                     std::stop_token stop) {
  Form params{{"q", {RemoveEmojis(text)}}, {"from", {from}}, {"to", {to}}};
  providers::youdao::authv3::AddAuthParams(key.AppId, key.AppKey, params);
  auto reply =
      DecodeObject(providers::youdao::DoPost(baseUrl_ + "/api", kFormHeader, params, "application/json", stop));
  if (!reply) return reply.error();
  const auto code = ErrorCodeOf(*reply);
  if (code.text == "411") return utils::Error{"频率限制", utils::ErrorKind::RateLimited};
  if (code.text == "108" || code.text == "202") {
    Refresh();
    return utils::Error{"系统错误，请联系客服或稍后再试", utils::ErrorKind::KeyRejected};
  }
  if (code.text == "0") {
    const json* list = utils::FindMember(*reply, "translation");
    if (list && list->is_array() && !list->empty() && list->front().is_string())
      return list->front().get<std::string>();
    return utils::Error{fmt::format("trans failed(parse resp failed): text: {}, from: {}, to: {}, resp: {}", text, from,
                                    to, GoValue(*reply))};
  }
  return utils::Error{
      fmt::format("trans failed: text: {}, from: {}, to: {}, errorCode: {}", text, from, to, code.printed)};
}

utils::Result<std::string> TransYouDaoClient::Attempts(const providers::TransKey& key, const std::string& text,
                                                       const std::string& from, const std::string& to,
                                                       std::stop_token stop) {
  std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<int> jitter(0, 499);
  utils::Result<std::string> last = utils::Error{"频率限制", utils::ErrorKind::RateLimited};
  for (int attempt = 1; attempt <= 3 && !stop.stop_requested(); ++attempt) {
    logging::App()->Info("发起单条翻译请求（有道翻译）");
    last = Single(key, text, from, to, stop);
    if (last || !last.error().Is(utils::ErrorKind::RateLimited)) return last;
    if (attempt < 3) Pause(std::chrono::milliseconds(100 + jitter(gen)), stop);
  }
  return last;
}

utils::Result<std::string> TransYouDaoClient::Translate(const TextRequest& request) {
  const auto key = TransKey();
  if (!key) return utils::Error{kNoKey};
  const auto& bounds = request.bounds;
  auto outcome = RunInWorker<utils::Result<std::string>>(
      workers_, bounds,
      [self = shared_from_this(), key = *key, text = request.text, from = request.from,
       to = request.to](const CallBounds& worker) { return self->Attempts(key, text, from, to, worker.cancel); });
  if (outcome) return std::move(*outcome);
  return utils::Error{bounds.cancel.stop_requested() ? "context canceled" : "context deadline exceeded"};
}

utils::Result<std::vector<TranslateResult>> TransYouDaoClient::BatchTranslate(const BatchRequest& request) {
  const auto key = TransKey();
  if (!key) return utils::Error{kNoKey};
  Form params{{"from", {request.from}}, {"to", {request.to}}};
  auto& q = params["q"];
  for (const auto& text : request.texts) q.push_back(RemoveEmojis(text));
  providers::youdao::authv3::AddAuthParams(key->AppId, key->AppKey, params);
  auto reply = DecodeObject(
      providers::youdao::DoPost(baseUrl_ + "/v2/api", kFormHeader, params, "application/json", request.bounds.cancel));
  if (!reply) return reply.error();
  const json* code = utils::FindMember(*reply, "errorCode");
  if (!code || !code->is_string()) return utils::Error{"翻译失败, 解析错误"};
  const auto value = code->get<std::string>();
  if (value == "411") return utils::Error{"请求频率过高"};
  if (value != "0") return utils::Error{"翻译失败, 错误码: " + value};
  const json* list = utils::FindMember(*reply, "translateResults");
  if (!list || !list->is_array()) return utils::Error{"翻译失败, 解析错误"};
  std::vector<TranslateResult> results;
  for (const auto& e : *list) {
    const json* query = utils::FindMember(e, "query");
    const json* translation = utils::FindMember(e, "translation");
    if (!query || !translation || !query->is_string() || !translation->is_string())
      return utils::Error{"翻译失败, 解析错误"};
    results.push_back({query->get<std::string>(), translation->get<std::string>()});
  }
  return results;
}

utils::Result<ImageResult> TransYouDaoClient::TranslateImage(const PictureRequest& request) {
  const auto key = TransKey();
  if (!key) return utils::Error{kNoKey};
  Form params{{"q", {utils::encrypt::Base64Encode(request.image, utils::encrypt::Alphabet::Standard, true)}},
              {"from", {request.from}},
              {"to", {request.to}},
              {"render", {"1"}},
              {"type", {"1"}}};
  providers::youdao::authv3::AddAuthParams(key->AppId, key->AppKey, params);
  auto body = providers::youdao::DoPost(baseUrl_ + "/ocrtransapi", kFormHeader, params, "application/json",
                                        request.bounds.cancel);
  if (!body) return utils::Error{"翻译失败"};
  auto reply = DecodeObject(body);
  if (!reply) return reply.error();
  const json* code = utils::FindMember(*reply, "errorCode");
  const json* image = utils::FindMember(*reply, "render_image");
  if ((code && !code->is_null() && !code->is_string()) || (image && !image->is_null() && !image->is_string()))
    return utils::Error{"json: cannot unmarshal the picture reply"};
  const std::string value = code && code->is_string() ? code->get<std::string>() : "";
  if (value != "0") return utils::Error{fmt::format("翻译失败, 错误码: {}", value)};
  return ImageResult{{"image", image && image->is_string() ? image->get<std::string>() : ""}};
}

}  // namespace providers::youdao
